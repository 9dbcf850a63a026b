#include "app/about_form.h"

#include "product_info.h"
#include "app/settings_form.h"
#include "shell/shell_open.h"
#include "shell/shell_resources.h"
#include "shell/strings.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quenlith {
namespace {

struct Acknowledgement {
    const TextConstant* text;
    const char* address;
};

const Acknowledgement kAcknowledgements[] = {
    {&SAboutQt, "https://www.qt.io/"},
    {&SAboutSQLite, "https://www.sqlite.org/"},
    {&SAboutJson, "https://github.com/nlohmann/json"},
    {&SAboutLibpng, "https://www.libpng.org/pub/png/libpng.html"},
    {&SAboutHunspell, "https://hunspell.github.io/"},
};

QLabel* textLine(QWidget* parent, const QString& text, bool rich) {
    auto* line = new QLabel(parent);
    line->setWordWrap(true);
    if (rich) {
        line->setTextFormat(Qt::RichText);
        line->setTextInteractionFlags(Qt::TextBrowserInteraction);
        line->setOpenExternalLinks(false);
        QObject::connect(line, &QLabel::linkActivated, line, [](const QString& link) { OpenExternalLink(link); });
    } else {
        line->setTextFormat(Qt::PlainText);
    }
    line->setText(text);
    return line;
}

}  // namespace

QString TAboutForm::LinkLine(const QString& text, const QString& address, const QString& caption) {
    const QString shown = caption.isEmpty() ? address : caption;
    const QString anchor = QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), shown.toHtmlEscaped());
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QStringLiteral("&lt;a&gt;"), anchor);
    return escaped;
}

QColor TAboutForm::LinkColor(const QColor& buttonFace) {
    const int sum = buttonFace.red() + buttonFace.green() + buttonFace.blue();
    return sum >= 384 ? QColor(0x00, 0x5D, 0xB9) : QColor(0x7A, 0xBC, 0xFF);
}

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(LookupText(SAboutTitle));
    InitShellResources();

    auto* layout = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ContentScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Link, LinkColor(palette.color(QPalette::Button)));
    content->setPalette(palette);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);

    auto* logo = new QLabel(content);
    logo->setObjectName(QStringLiteral("LogoImage"));
    logo->setPixmap(QIcon(QStringLiteral(":/icons/app/quenlith.svg")).pixmap(80, 80));
    logo->setAccessibleName(LookupText(SAppTitle));
    column->addWidget(logo, 0, Qt::AlignHCenter);

    auto* title = textLine(content, LookupText(SAppTitle), false);
    title->setObjectName(QStringLiteral("TitleLabel"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(27);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* version = textLine(content, LookupText(SAboutVersion).arg(QStringLiteral(QUENLITH_VERSION_TEXT)), false);
    version->setObjectName(QStringLiteral("VersionLabel"));
    version->setAlignment(Qt::AlignHCenter);
    column->addWidget(version);

    const QString website = QStringLiteral(QUENLITH_WEBSITE_URL);
    const QString support = QStringLiteral(QUENLITH_SUPPORT_EMAIL);
    if (!website.isEmpty()) column->addWidget(textLine(content, LinkLine(LookupText(SAboutWebsite), website), true));
    if (!support.isEmpty())
        column->addWidget(
            textLine(content, LinkLine(LookupText(SAboutSupport), QStringLiteral("mailto:") + support, support), true));

    column->addWidget(textLine(content, LookupText(SAboutDescription), false));
    if (!website.isEmpty())
        column->addWidget(textLine(content, LinkLine(LookupText(SAboutCopyright), website), true));
    column->addWidget(textLine(content, LookupText(SAboutStorage), false));

    auto* heading = textLine(content, LookupText(SAboutComponents), false);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    column->addSpacing(6);
    column->addWidget(heading);
    for (const Acknowledgement& item : kAcknowledgements)
        column->addWidget(
            textLine(content, LinkLine(LookupText(*item.text), QString::fromLatin1(item.address)), true));
    column->addWidget(textLine(content, LookupText(SAboutLicense), false));
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(LookupText(SCloseButton), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(600, 586);
}

void TAboutForm::Execute(QWidget* owner) {
    TAboutForm form(owner);
    FitDialogToOwner(form, owner);
    form.exec();
}

}  // namespace quenlith
