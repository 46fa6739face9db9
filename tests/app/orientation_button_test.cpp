// The upright, mirrored push button: its size hint and policies, the style option it draws with,
// where its drawing ends up, that mirroring alone does not repaint, and that a down state set by
// its owner lasts until a click.
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTransform>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest/QTest>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

#include "orientation_button.h"

namespace {

// A value that is neither Qt::Horizontal (1) nor Qt::Vertical (2). The cases below expect it to
// leave the size policy alone, keep the plain hint and draw the button unturned, whether or not it
// is mirrored.
const Qt::Orientation kOtherOrientation = static_cast<Qt::Orientation>(3);

TEST(OrientationButton, EveryConstructorStartsHorizontalAndUnmirrored)
{
    QPushButton plain;
    // The reference policy comes from a plain QPushButton, so the check holds whatever policy the
    // style gives a push button.
    const QSizePolicy plainPolicy = plain.sizePolicy();
    OrientationButton byParent;
    OrientationButton byText("predictions");
    OrientationButton byIcon(QIcon(), "predictions");
    for (OrientationButton* button : {&byParent, &byText, &byIcon}) {
        EXPECT_EQ(button->orientation(), Qt::Horizontal);
        EXPECT_FALSE(button->mirrored());
        // The constructors leave the push button's own policy alone.
        EXPECT_EQ(button->sizePolicy(), plainPolicy);
    }
    EXPECT_EQ(byText.text(), "predictions");
}

TEST(OrientationButton, InitGoesBackToTheStartState)
{
    OrientationButton button;
    button.setOrientation(Qt::Vertical);
    button.setMirrored(true);
    button.init();
    EXPECT_EQ(button.orientation(), Qt::Horizontal);
    EXPECT_FALSE(button.mirrored());
}

// changesPolicy says whether setOrientation replaces the whole policy; transposedHint says whether
// the hint is the plain button's hint with width and height swapped.
struct PolicyCase {
    Qt::Orientation orientation;
    bool changesPolicy;
    QSizePolicy::Policy horizontal;
    QSizePolicy::Policy vertical;
    bool transposedHint;
};

// Horizontal is Minimum across and Fixed up; Vertical swaps the two. The other value keeps the
// Ignored/Expanding policy set before it is applied.
const PolicyCase kPolicyCases[] = {
    {Qt::Horizontal, true, QSizePolicy::Minimum, QSizePolicy::Fixed, false},
    {Qt::Vertical, true, QSizePolicy::Fixed, QSizePolicy::Minimum, true},
    {kOtherOrientation, false, QSizePolicy::Ignored, QSizePolicy::Expanding, false},
};

TEST(OrientationButton, OrientationSetsPolicyAndSizeHint)
{
    for (const PolicyCase& c : kPolicyCases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        QPushButton plain("predictions");
        OrientationButton button("predictions");
        // A stretch and a control type that differ from the defaults make a replaced policy
        // visible: after a change both stretches are 0 and the type is DefaultType, and otherwise
        // the policy equals this one.
        QSizePolicy before(QSizePolicy::Ignored, QSizePolicy::Expanding, QSizePolicy::CheckBox);
        before.setHorizontalStretch(2);
        button.setSizePolicy(before);

        button.setOrientation(c.orientation);
        EXPECT_EQ(button.orientation(), c.orientation);
        const QSizePolicy policy = button.sizePolicy();
        EXPECT_EQ(policy.horizontalPolicy(), c.horizontal);
        EXPECT_EQ(policy.verticalPolicy(), c.vertical);
        if (c.changesPolicy) {
            EXPECT_EQ(policy.horizontalStretch(), 0);
            EXPECT_EQ(policy.verticalStretch(), 0);
            EXPECT_EQ(policy.controlType(), QSizePolicy::DefaultType);
        } else {
            EXPECT_EQ(policy, before);
        }
        // A plain push button with the same text gives the unturned hint to compare with.
        const QSize hint = plain.sizeHint();
        // A square hint would equal its own transpose, so the two outcomes could not be told
        // apart.
        ASSERT_NE(hint.width(), hint.height());
        EXPECT_EQ(button.sizeHint(), c.transposedHint ? hint.transposed() : hint);
    }
}

TEST(OrientationButton, UprightButtonGetsItsHintWidthAndAtLeastItsHintHeight)
{
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    auto* button = new OrientationButton("predictions", &holder);
    button->setOrientation(Qt::Vertical);
    layout->addWidget(button);
    // The second size is smaller than the hint in both directions. The button is still expected
    // not to fall below its hint height.
    for (const QSize size : {QSize(400, 500), QSize(20, 30)}) {
        holder.resize(size);
        holder.show();
        layout->activate();
        // A Fixed width gives exactly the hint width. A Minimum height lets the button grow past
        // its hint, as in the 500-pixel holder.
        EXPECT_EQ(button->width(), button->sizeHint().width());
        EXPECT_GE(button->height(), button->sizeHint().height());
    }
}

// The first six flags are set on the button. The last four are what its style option must then
// carry.
struct OptionCase {
    const char* name;
    bool flat;
    bool down;
    bool checked;
    bool isDefault;
    bool autoDefault;
    bool menu;
    QStyleOptionButton::ButtonFeatures features;
    bool sunken;
    bool on;
    bool raised;
};

// For example, "default" sets both AutoDefaultButton and DefaultButton. Flat buttons are never
// Raised, up or down. Checked sets State_On while staying Raised.
const OptionCase kOptionCases[] = {
    {"plain", false, false, false, false, false, false, QStyleOptionButton::None, false, false, true},
    {"down", false, true, false, false, false, false, QStyleOptionButton::None, true, false, false},
    {"flat up", true, false, false, false, false, false, QStyleOptionButton::Flat, false, false, false},
    {"flat down", true, true, false, false, false, false, QStyleOptionButton::Flat, true, false, false},
    {"checked", false, false, true, false, false, false, QStyleOptionButton::None, false, true, true},
    {"auto-default", false, false, false, false, true, false, QStyleOptionButton::AutoDefaultButton,
     false, false, true},
    {"default", false, false, false, true, false, false,
     QStyleOptionButton::AutoDefaultButton | QStyleOptionButton::DefaultButton, false, false, true},
    {"menu", false, false, false, false, false, true, QStyleOptionButton::HasMenu, false, false, true},
};

TEST(OrientationButton, StyleOptionFollowsTheButtonState)
{
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        for (const OptionCase& c : kOptionCases) {
            SCOPED_TRACE(c.name);
            OrientationButton button(QIcon(), "predictions");
            QMenu menu;
            button.setOrientation(orientation);
            button.resize(80, 30);
            button.setFlat(c.flat);
            // setChecked has no effect on a button that is not checkable, so checkable follows
            // checked.
            button.setCheckable(c.checked);
            button.setChecked(c.checked);
            button.setAutoDefault(c.autoDefault);
            button.setDefault(c.isDefault);
            if (c.menu)
                button.setMenu(&menu);
            // Down is set last, after every other state.
            button.setDown(c.down);

            const QStyleOptionButton option = button.styleOption();
            EXPECT_EQ(option.features, c.features);
            EXPECT_EQ(bool(option.state & QStyle::State_Sunken), c.sunken);
            EXPECT_EQ(bool(option.state & QStyle::State_On), c.on);
            EXPECT_EQ(bool(option.state & QStyle::State_Raised), c.raised);
            EXPECT_EQ(option.text, "predictions");
            EXPECT_EQ(option.iconSize, button.iconSize());
            // A vertical button lays out its option in the unturned frame. An 80×30 widget gives a
            // 30×80 option rect.
            const QSize expected = orientation == Qt::Vertical ? QSize(30, 80) : QSize(80, 30);
            EXPECT_EQ(option.rect, QRect(QPoint(0, 0), expected));
        }
    }
}

// An icon that looks different under every quarter turn and every mirroring. Drawn text
// would do too, but glyphs come out differently hinted when turned.
QIcon asymmetricIcon()
{
    // A red bar down the left edge and a blue bar across the bottom left. No quarter turn or
    // mirroring maps this onto itself; for example, a half turn moves the red bar to the right
    // edge.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.fillRect(0, 0, 4, 16, Qt::red);
    painter.fillRect(0, 12, 10, 4, Qt::blue);
    return QIcon(pixmap);
}

void setUp(OrientationButton& button, Qt::Orientation orientation, bool mirrored)
{
    // The icon goes in before the resize, so the hint includes it. Resizing to the hint makes the
    // picture's size follow the orientation.
    button.setIcon(asymmetricIcon());
    button.setOrientation(orientation);
    button.setMirrored(mirrored);
    button.resize(button.sizeHint());
}

// Converting to RGB32 gives both pictures the same format and drops alpha before pixels are
// compared.
QImage picture(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The button as drawn, at its own size hint.
QImage drawn(Qt::Orientation orientation, bool mirrored)
{
    OrientationButton button;
    setUp(button, orientation, mirrored);
    return picture(button);
}

// Mean absolute difference per channel; a different size counts as the largest.
double difference(const QImage& a, const QImage& b)
{
    // Size must match before pixels are read, because turned pictures of the wrong orientation
    // have swapped sizes.
    if (a.size() != b.size())
        return std::numeric_limits<double>::max();
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    // Example: two 2×1 images that differ only by 30 in the red of one pixel give 30 / (3 × 2) =
    // 5.
    return sum / (3.0 * a.width() * a.height());
}

struct TurnCase {
    const char* name;
    Qt::Orientation orientation;
    bool mirrored;
    int expectedTurn;  // clockwise, in degrees, of the plain button's picture
    int wrongTurn;     // what the opposite reading direction would give
};

// Unmirrored vertical turns the plain picture a quarter clockwise (90); mirroring adds a half
// turn, giving 180 or 270. The other value stays at 0 either way.
const TurnCase kTurnCases[] = {
    {"horizontal", Qt::Horizontal, false, 0, 180},
    {"horizontal mirrored: upside down", Qt::Horizontal, true, 180, 0},
    {"upright: top to bottom", Qt::Vertical, false, 90, 270},
    {"upright mirrored: bottom to top", Qt::Vertical, true, 270, 90},
    {"other value: unturned", kOtherOrientation, false, 0, 180},
    {"other value mirrored: unturned", kOtherOrientation, true, 0, 180},
};

TEST(OrientationButton, DrawsThePlainButtonTurned)
{
    const QImage plain = drawn(Qt::Horizontal, false);
    ASSERT_FALSE(plain.isNull());
    // The picture must not look the same turned by a half turn, or the test could not tell.
    ASSERT_GT(difference(plain, plain.transformed(QTransform().rotate(180))), 2.0);
    for (const TurnCase& c : kTurnCases) {
        SCOPED_TRACE(c.name);
        const QImage image = drawn(c.orientation, c.mirrored);
        const QImage expected = plain.transformed(QTransform().rotate(c.expectedTurn));
        const QImage wrong = plain.transformed(QTransform().rotate(c.wrongTurn));
        // A quarter turn swaps width and height, so the sizes must match before the pixels are
        // compared.
        ASSERT_EQ(image.size(), expected.size());
        const double near = difference(image, expected);
        // Turned pictures are resampled, so only nearly equal.
        EXPECT_LT(near, 10.0);
        // The right turn must be at least four times closer than the opposite reading direction,
        // so a picture that looks roughly like both cannot pass.
        EXPECT_LT(near * 4, difference(image, wrong));
    }
}

// Counts the Paint events of the object it watches. Returning false lets the button paint as
// usual.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(OrientationButton, MirroringShowsOnlyAtTheNextPaint)
{
    OrientationButton button;
    setUp(button, Qt::Vertical, false);
    button.show();
    // Waiting for exposure and flushing events lets the first paints finish before counting
    // starts.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QApplication::processEvents();
    const QImage before = picture(button);
    PaintCounter counter;
    // The filter is installed only after the first picture, so those paints are not counted.
    button.installEventFilter(&counter);

    button.setMirrored(true);
    // qWait runs the event loop for 50 ms. No paint in that time shows that setMirrored schedules
    // no update.
    QTest::qWait(50);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_TRUE(button.mirrored());

    // repaint paints at once, so exactly one Paint is counted without waiting.
    button.repaint();
    EXPECT_EQ(counter.paints, 1);
    // Now it reads the other way: the old picture turned by a half turn.
    const QImage after = picture(button);
    // The new picture must be at least four times closer to the old one turned by a half turn than
    // to the old one itself.
    EXPECT_LT(difference(after, before.transformed(QTransform().rotate(180))) * 4,
              difference(after, before));
}

// A press that does not end in a click, and a change of focus, leave the button as they found it:
// up as a plain push button leaves it, or down where its owner holds it down.
struct PressCase {
    // act does something to the focused button that must neither click it nor change its down
    // state.
    const char* name;
    std::function<void(QPushButton& button, QLineEdit& other)> act;
};

// The acts are: focus moves away; a press released outside the button; Space held while focus
// moves; and a mouse press held while focus moves, then released outside.
const PressCase kPresses[] = {
    {"FocusMovesAway", [](QPushButton&, QLineEdit& other) { other.setFocus(Qt::MouseFocusReason); }},
    {"MouseLetGoOutside",
     [](QPushButton& button, QLineEdit&) {
         const QPoint outside(button.width() + 20, button.height() + 20);
         QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
         QTest::mouseMove(&button, outside);
         QTest::mouseRelease(&button, Qt::LeftButton, {}, outside);
     }},
    {"SpaceHeldWhileFocusMovesAway",
     [](QPushButton& button, QLineEdit& other) {
         QTest::keyPress(&button, Qt::Key_Space);
         other.setFocus(Qt::TabFocusReason);
     }},
    {"MouseHeldWhileFocusMovesAway",
     [](QPushButton& button, QLineEdit& other) {
         QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
         other.setFocus(Qt::OtherFocusReason);
         QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(button.width() + 20, 0));
     }},
};

TEST(OrientationButton, KeepsTheDownStateItsOwnerSet)
{
    for (const PressCase& c : kPresses) {
        // Each act runs twice: with the button up, and with its owner holding it down.
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (held ? ", held down" : ", up"));
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            auto* button = new OrientationButton("predictions");
            auto* other = new QLineEdit;
            layout->addWidget(button);
            layout->addWidget(other);
            window.show();
            // The window has to be active before the button can take focus.
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            button->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(button->hasFocus());
            // The down state is set after focus, so taking focus cannot undo it.
            button->setDown(held);
            int clicks = 0;
            // The counter is connected after setup, so only clicks from the act and the final
            // click count.
            QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

            c.act(*button, *other);
            // Events queued by the act are handled before the state is read.
            QApplication::processEvents();
            EXPECT_EQ(button->isDown(), held);
            EXPECT_EQ(clicks, 0);
            // A click still lets it up, for its handler to set.
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(clicks, 1);
            EXPECT_FALSE(button->isDown());
        }
    }
}

}  // namespace
