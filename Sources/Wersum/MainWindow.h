/*
 * Declares the main window with its fixed identifier, which the constructor sets as object name.
 */
#pragma once
// The single main window ("glowne").
#include <QMainWindow>

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString kIdentifier = QStringLiteral("glowne");
    explicit MainWindow(QWidget* parent = nullptr);
    static QString windowTitleText();
};
