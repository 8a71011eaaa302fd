#pragma once

#include <QAbstractButton>
#include <QUuid>

// One script in the sidebar: title and preview line on a rounded card; the selected card is paper.
class SidebarRow : public QAbstractButton {
public:
    explicit SidebarRow(QWidget* parent);

    void setContent(const QUuid& id, const QString& title, const QString& preview, bool selected);
    QUuid id() const { return id_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static QFont titleFont();
    static QFont previewFont();

    QUuid id_;
    QString title_;
    QString preview_;
    bool selected_ = false;
};
