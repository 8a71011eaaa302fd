#pragma once
// The single main window ("glowne") with the app's menus. Closing it quits the app through the
// orderly quit; there is no window-less running state.
#include <QMainWindow>
#include <QSet>

#include <functional>

class QAction;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString kIdentifier = QStringLiteral("glowne");
    // The external-screen and strip windows: never taken for the main window.
    static inline const QSet<QString> pomocnicze{QStringLiteral("tekstor.external"), QStringLiteral("tekstor.strip")};
    // Re-creates the main window when none exists; installed by whoever builds the first one.
    static inline std::function<void()> otworz;

    explicit MainWindow(QWidget* parent = nullptr);
    static QString windowTitleText();
    // The root view; the window takes it over.
    void setContent(QWidget* content);

    // The main window if it exists: the first top-level window that is not one of the outputs.
    static QWidget* znajdzOknoGlowne();
    // Brings the main window forward, or re-creates it.
    static void pokaz();

    // Makes "Sprawdź aktualizacje…" run `check`; the command stays disabled until an updater exists.
    void setUpdateCheck(std::function<void()> check);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();

    QAction* updateAction_ = nullptr;
    std::function<void()> updateCheck_;
};
