#include "orientation_button.h"

#include <QMenu>
#include <QStylePainter>

OrientationButton::OrientationButton(QWidget* parent) : QPushButton(parent) { init(); }

OrientationButton::OrientationButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    init();
}

OrientationButton::OrientationButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent)
{
    init();
}

OrientationButton::~OrientationButton() = default;

void OrientationButton::init()
{
    orient = Qt::Horizontal;
    mirror = false;
}

void OrientationButton::setOrientation(Qt::Orientation orientation)
{
    orient = orientation;
    if (orientation == Qt::Horizontal)
        setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    else if (orientation == Qt::Vertical)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
}

void OrientationButton::setMirrored(bool mirrored) { mirror = mirrored; }

QSize OrientationButton::sizeHint() const
{
    const QSize hint = QPushButton::sizeHint();
    return orient == Qt::Vertical ? hint.transposed() : hint;
}

void OrientationButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    // Turn the coordinate system so that the unturned button fills the turned widget; the
    // style then draws frame, text, icon and focus marks as for a plain button.
    const int w = width();
    const int h = height();
    if (orient == Qt::Horizontal && mirror) {
        painter.rotate(180);
        painter.translate(-w, -h);
    } else if (orient == Qt::Vertical && !mirror) {
        painter.rotate(90);
        painter.translate(0, -w);
    } else if (orient == Qt::Vertical && mirror) {
        painter.rotate(-90);
        painter.translate(-h, 0);
    }
    const QStyleOptionButton option = styleOption();
    painter.drawControl(QStyle::CE_PushButton, option);
}

QStyleOptionButton OrientationButton::styleOption() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    if (orient == Qt::Vertical)
        option.rect.setSize(option.rect.size().transposed());
    option.features = QStyleOptionButton::None;
    if (isFlat())
        option.features |= QStyleOptionButton::Flat;
    if (menu())
        option.features |= QStyleOptionButton::HasMenu;
    if (autoDefault() || isDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    if (isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (isDown() || (menu() && menu()->isVisible()))
        option.state |= QStyle::State_Sunken;
    if (isChecked())
        option.state |= QStyle::State_On;
    if (!isFlat() && !isDown())
        option.state |= QStyle::State_Raised;
    option.text = text();
    option.icon = icon();
    option.iconSize = iconSize();
    return option;
}
