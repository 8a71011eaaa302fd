#pragma once
// The small pieces the wizard's steps are built of: a symbol, a rounded panel, the choice row,
// the information box, the format card and the camera preview box. Texts are plain text (names
// of devices and screens come from outside). Main thread only.
#include "Picture/AspectRatio.h"
#include "Setup/WizardSymbols.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <optional>

// A symbol at a font size (points), in a colour.
class SymbolLabel : public QLabel {
    Q_OBJECT
public:
    SymbolLabel(WizardSymbol symbol, const QColor& colour, double pointSize, QWidget* parent = nullptr);

    void setSymbol(WizardSymbol symbol, const QColor& colour, double pointSize);
    WizardSymbol symbol() const { return symbol_; }
    QColor colour() const { return colour_; }
    double pointSize() const { return pointSize_; }

private:
    void render();

    WizardSymbol symbol_;
    QColor colour_;
    double pointSize_;
};

// A widget drawn on a rounded rectangle with an inner border.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPanel(QWidget* parent = nullptr);
    void setLook(const QColor& fill, double radius, const QColor& border = QColor(), double borderWidth = 0);
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor border_;
    double radius_ = 0;
    double borderWidth_ = 0;
};

// A selectable row: the mark, a symbol, the title and an optional detail line. Read out by its
// title; checked (for accessibility) while selected. Clicking it never changes the mark itself:
// the wizard marks it from its model.
class ChoiceRow : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceRow(const QString& title, const std::optional<QString>& detail, WizardSymbol icon, QWidget* parent = nullptr);

    void setSelected(bool on);
    bool isSelected() const { return isChecked(); }
    QString title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QString title_;
    SymbolLabel* mark_ = nullptr;
};

// A symbol and a wrapping text on a faint rounded ground; orange when it warns.
class InfoBox : public RoundedPanel {
    Q_OBJECT
public:
    explicit InfoBox(QWidget* parent = nullptr);
    void setContent(WizardSymbol symbol, const QString& text, bool warn);
    QString text() const;
    bool warns() const { return warn_; }
    WizardSymbol symbol() const;

    static QColor warningColour();

private:
    SymbolLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
    bool warn_ = false;
};

// One recording frame to pick: its shape, its label and what it suits.
class FormatCard : public QAbstractButton {
    Q_OBJECT
public:
    FormatCard(AspectRatio aspect, double ratio, const QString& caption, QWidget* parent = nullptr);

    AspectRatio aspect() const { return aspect_; }
    void setSelected(bool on);
    bool isSelected() const { return isChecked(); }
    // The drawn frame shape.
    QSizeF shapeSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    AspectRatio aspect_;
    double ratio_;
    QWidget* shapeArea_ = nullptr;
    QLabel* label_ = nullptr;
    QString caption_;
};

// The live picture of the chosen camera, 200 high, or a line saying it is awaited.
class PreviewBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 200;
    explicit PreviewBox(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    QImage picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    QLabel* waiting_ = nullptr;
};
