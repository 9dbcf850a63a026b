#pragma once

// A whole document painted as one picture by the editor's own layout and
// renderer: local images loaded and diagrams built before painting, no
// caret, no selection, unfocused. Used by `qnl render` so that a document's
// look can be checked from a shell.

#include "editor/layout.h"
#include "editor/palette.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace quenlith {

class TMDDocument;

struct TMDPictureOptions {
    int Width = 1000;         // layout units, 1 to 100,000
    int ZoomPercent = 100;    // clamped to 60..240 as the editor clamps it
    TMDTheme Theme = mtLight;  // the built-in palette of the theme
    QString SpellLanguage;    // empty: spelling off
    int MaxHeight = 100000;   // longer documents are painted down to this line
    TMDLayoutFonts Fonts;
};

struct TMDPictureResult {
    int Width = 0;
    int Height = 0;          // the picture's height in whole pixels
    int DocumentHeight = 0;  // the laid-out height rounded up
    int Blocks = 0;
    double LayoutMs = 0;
    double PaintMs = 0;
    int ImagesReady = 0;
    int ImagesFailed = 0;
    int ImagesDeferred = 0;
    int Misspelled = 0;
    QByteArray PNG;
};

// Raises EArgumentError for a width outside 1..100,000.
TMDPictureResult RenderDocumentPicture(std::unique_ptr<TMDDocument> document, const TMDPictureOptions& options);

}  // namespace quenlith
