// The link and image dialogs, answered with real keys and clicks.
#include "input_test_support.h"
#include "markdown/images.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace quenlith;
using namespace quenlith::test;

TEST(LinkDialogTest, PreparesFromTheLinkAtTheCaretOrRefusesTwoParagraphs) {
    TStubEditor e("see [the docs](https://x.org \"T\") now\n\nnext\n");
    e.Caret(0, 6);
    TMDLinkEdit edit = PrepareLinkEdit(e.Session);
    EXPECT_TRUE(edit.Found);
    EXPECT_EQ(edit.Text, "the docs");
    EXPECT_EQ(edit.URL, "https://x.org");
    EXPECT_EQ(edit.Title, "T");
    e.Caret(0, 1);
    edit = PrepareLinkEdit(e.Session);
    EXPECT_FALSE(edit.Found);
    EXPECT_TRUE(edit.Text.isEmpty());
    e.Session.SetSelection({0, 0}, {1, 2});
    try {
        PrepareLinkEdit(e.Session);
        ADD_FAILURE();
    } catch (const EArgumentError& error) {
        EXPECT_EQ(error.message(), "Select text within one paragraph or table cell");
    }
}

TEST(LinkDialogTest, SavingASelectionMakesALinkWithTheTypedAddress) {
    TStubEditor e("plain words\n");
    e.Session.SetSelection({0, 6}, {0, 11});
    bool sawRemove = true;
    WhenModalOpens([&](QWidget* dialog) {
        EXPECT_EQ(dialog->objectName(), "LinkPropertiesDialog");
        sawRemove = dialog->findChild<QPushButton*>("ActionButton5") != nullptr;
        // The address box has the focus because the link text is not empty.
        auto* address = dialog->findChild<QLineEdit*>("LinkAddressEdit");
        EXPECT_EQ(dialog->focusWidget(), address);
        QTest::keyClicks(address, "https://example.org");
        QTest::keyClick(address, Qt::Key_Return);
    });
    EXPECT_TRUE(EditLinkDialog(&e.Widget, e.Session));
    EXPECT_FALSE(sawRemove);
    EXPECT_EQ(SessionMarkdown(e.Session), "plain [words](<https://example.org>)\n");
}

TEST(LinkDialogTest, RemoveLinkIsOfferedInsideALink) {
    TStubEditor e("a [b](https://x.org) c\n");
    e.Caret(0, 3);
    WhenModalOpens([](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>("ActionButton5"), Qt::LeftButton);
    });
    EXPECT_TRUE(EditLinkDialog(&e.Widget, e.Session));
    EXPECT_EQ(SessionMarkdown(e.Session), "a b c\n");
    // Cancel changes nothing.
    WhenModalOpens([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_FALSE(EditLinkDialog(&e.Widget, e.Session));
    EXPECT_EQ(SessionMarkdown(e.Session), "a b c\n");
}

TEST(LinkDialogTest, ASelectionWithAnImageKeepsTheImage) {
    TStubEditor e("x ![pic](p.png) y\n");
    e.Session.SetSelection({0, 0}, {0, 5});
    WhenModalOpens([](QWidget* dialog) {
        auto* text = dialog->findChild<QLineEdit*>("LinkTextEdit");
        EXPECT_EQ(text->text(), "Image");
        EXPECT_FALSE(text->isEnabled());
        auto* address = dialog->findChild<QLineEdit*>("LinkAddressEdit");
        QTest::keyClicks(address, "https://x.org");
        QTest::mouseClick(dialog->findChild<QPushButton*>("ActionButton1"), Qt::LeftButton);
    });
    EXPECT_TRUE(EditLinkDialog(&e.Widget, e.Session));
    EXPECT_EQ(SessionMarkdown(e.Session), "[x ![pic](<p.png>) y](<https://x.org>)\n");
}

TEST(ImageDialogTest, BrowseWritesAReferenceThatResolvesToTheChosenFile) {
    QTemporaryDir dir;
    // Linux file names may hold all of these; a backslash is an ordinary character.
    const QString name = QStringLiteral("50% #1 (a?b) back\\slash.png");
    const QString file = QDir(dir.path()).filePath(name);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("png");
    }
    TMDImageDialog::SetFileChooser([&](TMDImageDialog&) { return file; });
    TStubEditor e("text\n");
    e.Caret(0, 4);
    WhenModalOpens([](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>("BrowseButton"), Qt::LeftButton);
        QTest::keyClicks(dialog->findChild<QLineEdit*>("ImageAltEdit"), "chart");
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    EXPECT_TRUE(EditImageDialog(&e.Widget, e.Session));
    TMDImageDialog::SetFileChooser({});
    const TMDRun image = e.Session.Document().Block(0)->Runs().last();
    ASSERT_TRUE(image.IsImage);
    EXPECT_EQ(image.ImageAlt(), "chart");
    EXPECT_TRUE(image.ImageSource().contains("50%25 %231 (a%3Fb) back\\slash.png")) << image.ImageSource().toStdString();
    EXPECT_EQ(ResolveImageSource(image.ImageSource(), QString()), file);
    // The reference survives writing and reading the document.
    const auto reread = ReadMarkdown(SessionMarkdown(e.Session));
    EXPECT_EQ(ResolveImageSource(reread->Block(0)->Runs().last().ImageSource(), QString()), file);
}

TEST(ImageDialogTest, EditsTheImageAtTheCaretAndRefusesBadValues) {
    TStubEditor e("a ![old](o.png \"t\")\n");
    e.Caret(0, 3);
    WhenModalOpens([](QWidget* dialog) {
        auto* source = dialog->findChild<QLineEdit*>("ImageSourceEdit");
        EXPECT_EQ(source->text(), "o.png");
        EXPECT_EQ(dialog->findChild<QLineEdit*>("ImageTitleEdit")->text(), "t");
        source->selectAll();
        QTest::keyClicks(source, "n.png");
        QTest::mouseClick(dialog->findChild<QPushButton*>("SaveButton"), Qt::LeftButton);
    });
    EXPECT_TRUE(EditImageDialog(&e.Widget, e.Session));
    EXPECT_EQ(SessionMarkdown(e.Session), "a ![old](<n.png> \"t\")\n");
    // In a code block the session refuses a new image after the dialog closed.
    TStubEditor code("```\ncode\n```\n");
    WhenModalOpens([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
    EXPECT_THROW(EditImageDialog(&code.Widget, code.Session), EArgumentError);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
