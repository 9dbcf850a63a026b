#include "shell/visual_style.h"

#include "platform/errors.h"
#include "shell/strings.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <optional>

namespace quenlith {
namespace {

const QString kStyleName = QStringLiteral("Fusion");

std::optional<QPalette> gPalettes[2];
int gLoads = 0;

QPalette buildPalette(bool dark) {
    struct Colours {
        const char *window, *windowText, *base, *alternateBase, *button, *buttonText, *text, *highlight,
            *highlightedText, *toolTipBase, *toolTipText, *link, *placeholder, *disabled, *mid, *dark, *light;
    };
    const Colours c = dark ? Colours{"#202225", "#e3e6ea", "#1a1b1e", "#25272b", "#2c2f33", "#e3e6ea", "#e3e6ea",
                                     "#2f6fdb", "#ffffff", "#2c2f33", "#e3e6ea", "#93c5fd", "#8a8f98", "#6b7079",
                                     "#3a3d42", "#141517", "#45484e"}
                           : Colours{"#f3f4f6", "#1f2328", "#ffffff", "#f6f7f9", "#fbfbfc", "#1f2328", "#1f2328",
                                     "#2563eb", "#ffffff", "#ffffff", "#1f2328", "#1d4ed8", "#8a9099", "#a0a6ae",
                                     "#c9cdd3", "#9aa0a8", "#ffffff"};
    QPalette p;
    p.setColor(QPalette::Window, QColor(c.window));
    p.setColor(QPalette::WindowText, QColor(c.windowText));
    p.setColor(QPalette::Base, QColor(c.base));
    p.setColor(QPalette::AlternateBase, QColor(c.alternateBase));
    p.setColor(QPalette::Button, QColor(c.button));
    p.setColor(QPalette::ButtonText, QColor(c.buttonText));
    p.setColor(QPalette::Text, QColor(c.text));
    p.setColor(QPalette::BrightText, QColor(dark ? "#ffffff" : "#000000"));
    p.setColor(QPalette::Highlight, QColor(c.highlight));
    p.setColor(QPalette::HighlightedText, QColor(c.highlightedText));
    p.setColor(QPalette::ToolTipBase, QColor(c.toolTipBase));
    p.setColor(QPalette::ToolTipText, QColor(c.toolTipText));
    p.setColor(QPalette::Link, QColor(c.link));
    p.setColor(QPalette::PlaceholderText, QColor(c.placeholder));
    p.setColor(QPalette::Mid, QColor(c.mid));
    p.setColor(QPalette::Dark, QColor(c.dark));
    p.setColor(QPalette::Light, QColor(c.light));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(c.disabled));
    return p;
}

}  // namespace

QPalette VisualStylePalette(bool dark) {
    auto& slot = gPalettes[dark ? 1 : 0];
    if (!slot) {
        slot = buildPalette(dark);
        ++gLoads;
    }
    return *slot;
}

int VisualStyleLoadCount() { return gLoads; }

void SelectVisualStyle(bool dark) {
    const QPalette palette = VisualStylePalette(dark);
    if (QApplication::style()->name().compare(kStyleName, Qt::CaseInsensitive) != 0) {
        QStyle* style = QStyleFactory::create(kStyleName);
        if (!style) throw EInvalidOperation(LookupText(SThemeUnavailable) + kStyleName);
        QApplication::setStyle(style);
    }
    QApplication::setPalette(palette);
}

}  // namespace quenlith
