/*
 * Opens real message boxes over a shown window and answers them as a user would, by key or by
 * button, to check what they display and what they report back. Both tests go the same way: ask
 * for a box, let openBox() find it among the window's children, inspect it, answer it, then wait
 * for the callback. The callbacks are counted as well, since one answer must give exactly one
 * report.
 */
#include "Update/MessageBoxAlerts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {
// Runs the event loop until the window has a visible message box, because the box need not be up
// when the call that asks for it returns. Gives null if the window never gets one.
QMessageBox* openBox(QWidget& window)
{
    QMessageBox* box = nullptr;
    QTest::qWaitFor([&] {
        box = window.findChild<QMessageBox*>();
        return box && box->isVisible();
    });
    return box;
}
} // namespace

TEST(MessageBoxAlerts, TheQuestionOffersInstallFirstAndShowsTheNotesAsText)
{
    struct Case {
        const char* what;
        std::function<void(QMessageBox*)> answer;
        bool install;
    };
    // Return and Escape go to the box itself, so they also test which button is the default and
    // which one stands for Escape.
    const Case cases[] = {
        {"Return", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, true},
        {"\"Zainstaluj\"", [](QMessageBox* b) { b->findChild<QPushButton*>("alertInstall")->click(); }, true},
        {"\"Później\"", [](QMessageBox* b) { b->findChild<QPushButton*>("alertLater")->click(); }, false},
        {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.show();
        MessageBoxAlerts alerts([&] { return &window; });
        std::optional<bool> answered;
        int answers = 0;
        alerts.confirm("Dostępna wersja 3.25", "<b>Nowe</b> rzeczy\n\nZainstalować teraz?", [&](bool yes) {
            answered = yes;
            ++answers;
        });
        QMessageBox* box = openBox(window);
        ASSERT_TRUE(box) << c.what;
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), QStringLiteral("Dostępna wersja 3.25"));
        // QMessageBox has no getter for the format of its informative text, so the label is looked
        // up by the object name Qt gives it.
        auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_TRUE(informative);
        EXPECT_EQ(informative->textFormat(), Qt::PlainText);
        EXPECT_EQ(informative->text(), QStringLiteral("<b>Nowe</b> rzeczy\n\nZainstalować teraz?"));
        const QList<QAbstractButton*> buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Zainstaluj"));
        EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("Później"));
        c.answer(box);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); })) << c.what;
        EXPECT_EQ(*answered, c.install) << c.what;
        // `answered` would look the same after a second call with the same value; the counter
        // would not.
        EXPECT_EQ(answers, 1) << c.what;
    }
}

TEST(MessageBoxAlerts, AnAlertHasOneButtonAndReportsOnce)
{
    QWidget window;
    window.show();
    MessageBoxAlerts alerts([&] { return &window; });
    int done = 0;
    alerts.alert("Masz najnowszą wersję", "Tekstor 3.24 (build 96) jest aktualny.", [&] { ++done; });
    QMessageBox* box = openBox(window);
    ASSERT_TRUE(box);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), QStringLiteral("OK"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Tekstor 3.24 (build 96) jest aktualny."));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 1; }));
    // One more round of events, so that a second report still queued would be counted.
    QApplication::processEvents();
    EXPECT_EQ(done, 1);
}
