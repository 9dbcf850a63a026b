#include "shell/visual_style.h"

#include "platform/errors.h"
#include "shell/strings.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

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

// Fusion derives the outlines of edit fields, check boxes and radio buttons
// from the window colour made darker; on the dark palette that is all but
// black on a black field, so an empty check box or an unfocused edit field
// cannot be seen. This style draws those outlines in a lighter colour there
// and leaves everything else, the light appearance included, to Fusion.
class TQuenlithStyle : public QProxyStyle {
public:
    TQuenlithStyle() : QProxyStyle(QStyleFactory::create(kStyleName)) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (!option || option->palette.color(QPalette::Window).lightness() >= 128) return;
        const bool focused = option->state.testFlag(State_HasFocus);
        switch (element) {
            case PE_PanelLineEdit:
                if (focused || !option->state.testFlag(State_Enabled)) return;
                if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth <= 0)
                    return;
                DrawOutline(painter, QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2.0, false);
                return;
            case PE_IndicatorCheckBox:
                DrawOutline(painter, QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 1.5, false);
                return;
            case PE_IndicatorRadioButton:
                DrawOutline(painter, QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5), 0, true);
                return;
            default:
                return;
        }
    }

private:
    static void DrawOutline(QPainter* painter, const QRectF& rect, qreal radius, bool round) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(QColor(0x6b, 0x70, 0x79), 1.0));
        if (round) painter->drawEllipse(rect);
        else painter->drawRoundedRect(rect, radius, radius);
        painter->restore();
    }
};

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
    if (!dynamic_cast<TQuenlithStyle*>(QApplication::style())) {
        if (!QStyleFactory::keys().contains(kStyleName, Qt::CaseInsensitive))
            throw EInvalidOperation(LookupText(SThemeUnavailable) + kStyleName);
        QApplication::setStyle(new TQuenlithStyle);
    }
    QApplication::setPalette(palette);
}

}  // namespace quenlith
