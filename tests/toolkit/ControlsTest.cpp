/*
 * Checks small controls by their state and, where colour matters, by the pixels they draw. Tests
 * that depend on colours install an application palette through a scoped helper, create the
 * control under it, and read its colours or grab a picture of it. The contrast helpers reduce such
 * a picture to one figure, the strongest contrast against a given background. Other tests drive
 * the controls with simulated mouse and key events and read counters or recorded addresses.
 */
#include "toolkit/Appearance.h"
#include "toolkit/BadgeView.h"
#include "toolkit/ContrastingCheckbox.h"
#include "toolkit/FlatButton.h"
#include "toolkit/ImageResource.h"
#include "toolkit/LinkButton.h"
#include "toolkit/TintedButton.h"

#include <QApplication>
#include <QGlyphRun>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

/// Sets the application palette for one test and puts the previous one back.
class ScopedApplicationPalette {
public:
    // Declare it before the widgets of a test: locals are destroyed in reverse, so the widgets are
    // gone when the old palette returns. The restore also happens when a failed ASSERT leaves the
    // test early.
    explicit ScopedApplicationPalette(const QPalette& palette)
        : m_previous(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ScopedApplicationPalette() { QApplication::setPalette(m_previous); }

private:
    QPalette m_previous;
};

// Starts from the style's own palette and not from the application's, so a palette set elsewhere
// has no influence. Setting a colour without a group covers the active, inactive and disabled
// groups alike.
QPalette paletteWithHighlight(const QColor& highlight)
{
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Highlight, highlight);
    return palette;
}

// Darkens the window and text areas. The button and highlight colours stay as the style has them,
// which is why the variant below sets those too.
QPalette darkPalette()
{
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, QColor(40, 40, 40));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::Text, QColor(230, 230, 230));
    return palette;
}

/// A dark palette with a dark button face and a deep blue accent, as a dark desktop theme has them.
QPalette darkButtonPalette()
{
    QPalette palette = darkPalette();
    palette.setColor(QPalette::Button, QColor(64, 64, 66));
    palette.setColor(QPalette::ButtonText, QColor(228, 228, 230));
    palette.setColor(QPalette::Highlight, QColor(10, 95, 200));
    return palette;
}

/// The strongest contrast of a pixel inside the area against a colour.
double strongestContrast(const QImage& picture, const QRect& area, const QColor& against)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    // Equal colours have a ratio of 1, the lowest possible, so an area without pixels gives 1.
    double strongest = 1;
    // Both ends are included because the bottom() and right() of a QRect name the last row and
    // column inside it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y), against));
    return strongest;
}

/// The strongest contrast inside a button's picture against its face, read beside the title near the left edge.
double strongestContrastAgainstFace(const QImage& picture)
{
    // The picture must be wider than five pixels, and the title must not reach this spot, or the
    // title's own colour would be taken for the face.
    const QColor face = picture.pixelColor(5, picture.height() / 2);
    // Leaves out the frame, whose edge could contrast more than the title. In a picture of 60 by
    // 30 the area runs from 4 to 54 across and from 4 to 24 down.
    return strongestContrast(picture, picture.rect().adjusted(4, 4, -5, -5), face);
}

/// Records the mouse presses that reach it.
class PressRecorder : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        // Accepting ends the event here, so it does not travel on to the parent.
        event->accept();
    }
};

}  // namespace

// --- Tinted button ---------------------------------------------------------------------------------------------

TEST(TintedButton, AccentTintIsTheAccentExceptForTheDefaultBlue)
{
    const QPalette standard = QApplication::style()->standardPalette();
    {
        ScopedApplicationPalette palette(standard);
        TintedButton button;
        // Under the standard palette the tint is a fixed light blue, about (0, 194, 255), and not
        // the highlight colour itself.
        EXPECT_EQ(button.filterColor().toRgb(), QColor::fromRgbF(0.0f, 0.76f, 1.0f, 1.0f).toRgb());
    }
    {
        ScopedApplicationPalette palette(paletteWithHighlight(QColor(200, 40, 90)));
        TintedButton button;
        EXPECT_EQ(button.filterColor(), QColor(200, 40, 90));
    }
}

// Both buttons exist before the palette changes, so the accent button has to pick up the new
// colour while it lives. A custom tint does not depend on the palette and must stay.
TEST(TintedButton, PaletteChangeRetintsAccentButtonsButNotCustomOnes)
{
    ScopedApplicationPalette palette(paletteWithHighlight(QColor(200, 40, 90)));
    TintedButton accent;
    TintedButton custom;
    custom.setTint(TintedButton::Custom{QColor(10, 200, 10)});

    // Sets the palette directly. The scoped object still holds the one from before the test and
    // restores that at the end.
    QApplication::setPalette(paletteWithHighlight(QColor(250, 160, 0)));
    QCoreApplication::sendPostedEvents();  // widgets learn of the new palette through a posted event
    EXPECT_EQ(accent.filterColor(), QColor(250, 160, 0));
    EXPECT_EQ(custom.filterColor(), QColor(10, 200, 10));
}

TEST(TintedButton, MonochromeFilterPullsEveryPixelTowardsTheTint)
{
    // One pixel each of opaque white, opaque black and full transparency, the extremes of
    // brightness and alpha.
    QImage image(3, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, qRgba(255, 255, 255, 255));
    image.setPixel(1, 0, qRgba(0, 0, 0, 255));
    image.setPixel(2, 0, qRgba(0, 0, 0, 0));
    TintedButton::applyMonochromeFilter(image, QColor(255, 0, 0), TintedButton::tintIntensity);

    // White: 35% of itself plus 65% of pure red at full luminance.
    EXPECT_EQ(image.pixel(0, 0), qRgba(255, 89, 89, 255));
    // Black has no luminance for the tint to scale, so 35% of 0 plus 65% of a red darkened to 0
    // remains 0. The transparent pixel is checked for its alpha alone, since its colour cannot be
    // seen.
    EXPECT_EQ(image.pixel(1, 0), qRgba(0, 0, 0, 255));
    EXPECT_EQ(qAlpha(image.pixel(2, 0)), 0);
}

// The parameter picks the class: true for a badge, false for a plain tinted button.
class TintedTitleContrast : public testing::TestWithParam<bool> {};

// Looks at the button as drawn: the tinted title against the tinted face.
TEST_P(TintedTitleContrast, TheAccentTintedTitleReadsInTheDarkAppearance)
{
    ScopedApplicationPalette palette(darkButtonPalette());
    // Held through the base class, so both kinds run the same steps. It is declared after the
    // palette and is destroyed before the palette is restored.
    std::unique_ptr<TintedButton> button = GetParam() ? std::make_unique<BadgeView>() : std::make_unique<TintedButton>();
    button->setText(QStringLiteral("12"));
    // Large and bold, so that the title has pixels of its full colour.
    QFont font = button->font();
    font.setPixelSize(28);
    font.setBold(true);
    button->setFont(font);
    // Follows the font change, because the size hint depends on the font and the large title would
    // be cut off at the earlier size.
    button->resize(button->sizeHint());
    button->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button.get()));

    EXPECT_GE(strongestContrastAgainstFace(button->grab().toImage()), TintedButton::minimumTitleContrast);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TintedTitleContrast, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Badge" : "TintedButton"); });

TEST(TintedButton, ATintThatReadsAlreadyIsKept)
{
    const QPalette standard = QApplication::style()->standardPalette();
    // The arguments are the tint, the title colour and the button face. This red keeps the title
    // readable on the standard face, so it comes back unchanged.
    EXPECT_EQ(TintedButton::readableTintColor(QColor(200, 40, 90), Qt::black, standard.color(QPalette::Button)),
              QColor(200, 40, 90));
    const QColor lifted = TintedButton::readableTintColor(QColor(10, 95, 200), QColor(228, 228, 230), QColor(64, 64, 66));
    EXPECT_NE(lifted, QColor(10, 95, 200));
    // The deep blue has a lightness of (200 + 10) / 2 / 255, about 0.41. On the dark face the tint
    // must become lighter than that, since a darker one would lower the contrast further.
    EXPECT_GT(lifted.lightnessF(), QColor(10, 95, 200).lightnessF());
}

// --- Badge -----------------------------------------------------------------------------------------------------

TEST(BadgeView, TwoDigitCountsHaveOneWidthTenMoreThanAPlainButton)
{
    BadgeView twelve;
    twelve.setText(QStringLiteral("12"));
    BadgeView eightyEight;
    eightyEight.setText(QStringLiteral("88"));
    BadgeView ones;
    ones.setText(QStringLiteral("11"));
    EXPECT_EQ(twelve.sizeHint().width(), eightyEight.sizeHint().width());
    EXPECT_EQ(ones.sizeHint().width(), eightyEight.sizeHint().width());

    QPushButton plain(QStringLiteral("88"));
    // Measured against a plain button with the same text, so the check holds for any style and
    // font: if that button is 80 wide, the badge must be 90.
    EXPECT_EQ(eightyEight.sizeHint().width(), plain.sizeHint().width() + 10);
    EXPECT_EQ(eightyEight.sizeHint().height(), plain.sizeHint().height());
}

TEST(BadgeView, ClicksReachTheViewBelowAndTheBadgeNeverTakesFocus)
{
    QWidget window;
    window.resize(200, 100);
    auto* row = new PressRecorder(&window);
    row->setGeometry(0, 0, 200, 100);
    // Created after the row and therefore stacked above it. The badge is the row's sibling, so a
    // press that it merely ignored would go to the window and not to the row.
    auto* badge = new BadgeView(&window);
    badge->setText(QStringLiteral("3"));
    badge->setGeometry(10, 10, 60, 30);
    auto* field = new QLineEdit(&window);
    field->setGeometry(100, 60, 90, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Sent to the window's handle so that Qt itself looks for the widget under the point. The
    // badge covers 10 to 69 across and 10 to 39 down, so (30, 20) lies on it. A click sent to the
    // badge directly would skip this search.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(row->presses, 1);

    // Tabbing from the only other focusable view comes back to it, never to the badge.
    window.activateWindow();
    // Keyboard focus is given in the active window, so the focus checks below need the activation
    // to have taken effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_FALSE(badge->hasFocus());
}

// --- Flat button -----------------------------------------------------------------------------------------------

struct FlatButtonOpacityCase {
    const char* name;
    bool emphasized;
    qreal resting;
    qreal pressed;
};

void PrintTo(const FlatButtonOpacityCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlatButtonOpacity : public testing::TestWithParam<FlatButtonOpacityCase> {};

// Press and release are sent separately so that the opacity can be read in between. A plain button
// grows more solid while pressed, from 0.6 to 0.8, and an emphasized one fades from 1.0 to 0.9.
// Both must return to the resting value.
TEST_P(FlatButtonOpacity, RestsAndPressesAtItsOpacity)
{
    const FlatButtonOpacityCase& c = GetParam();
    FlatButton button;
    button.setTitle(QStringLiteral("Open Example"));
    button.setEmphasized(c.emphasized);
    button.resize(button.sizeHint());
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });

    EXPECT_DOUBLE_EQ(button.boxOpacity(), c.resting);
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_DOUBLE_EQ(button.boxOpacity(), c.pressed);
    // Released inside the button, which makes the pair one click. A release outside would not
    // count as one.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_DOUBLE_EQ(button.boxOpacity(), c.resting);
    EXPECT_EQ(clicks, 1);
}

INSTANTIATE_TEST_SUITE_P(States, FlatButtonOpacity,
                         testing::Values(FlatButtonOpacityCase{"Plain", false, 0.6, 0.8},
                                         FlatButtonOpacityCase{"Emphasized", true, 1.0, 0.9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlatButton, EmphasisSwitchesFillAndLabelStyleAndBack)
{
    FlatButton button;
    // Read before any emphasis, as the value the fill must return to. This keeps the test
    // independent of the actual base colour.
    const QColor baseFill = button.appearanceBackgroundBox()->fillColor();
    button.setEmphasized(true);
    EXPECT_EQ(button.appearanceBackgroundBox()->fillColor(), button.palette().color(QPalette::Highlight));
    // The label is checked by its palette role and not by a colour, so it keeps following the
    // palette.
    EXPECT_EQ(button.appearanceLabel()->foregroundRole(), QPalette::HighlightedText);
    button.setEmphasized(false);
    EXPECT_EQ(button.appearanceBackgroundBox()->fillColor(), baseFill);
    EXPECT_EQ(button.appearanceLabel()->foregroundRole(), QPalette::WindowText);
}

TEST(FlatButton, TitleAndImageChangesShowAtOnce)
{
    FlatButton button;
    button.setTitle(QStringLiteral("Clone"));
    // Read without processing events in between, so the setters have to update the parts directly
    // and cannot wait for a repaint.
    EXPECT_EQ(button.appearanceLabel()->text(), QStringLiteral("Clone"));
    EXPECT_TRUE(button.appearanceImage()->pixmap().isNull());

    QPixmap image(16, 16);
    image.fill(Qt::red);
    button.setImage(QIcon(image));
    EXPECT_FALSE(button.appearanceImage()->pixmap().isNull());
}

// --- Link button -----------------------------------------------------------------------------------------------

TEST(LinkButton, ClickOpensTheAddressThroughTheOpener)
{
    LinkButton link(QStringLiteral("SSH authentication help ⏵"), QUrl(QStringLiteral("https://example.org/help")));
    link.resize(link.sizeHint());
    QList<QUrl> opened;
    // Takes the place of opening the address, and records which address was asked for.
    link.onOpenURL = [&](const QUrl& url) { opened.append(url); };

    QTest::mouseClick(&link, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://example.org/help")));
    // Given at creation, the address gives no tooltip.
    EXPECT_TRUE(link.toolTip().isEmpty());
    EXPECT_EQ(link.foregroundRole(), QPalette::Link);
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
}

// Lays the text out with the link's font, which brings in Qt's fallback fonts as drawing would. A
// missing character therefore shows up here as glyph 0 in one of the runs.
TEST(LinkButton, EveryCharacterOfTheHelpLinkHasAGlyph)
{
    // Glyph 0 is the font's "missing" box; the arrow needs a font that the program's packages bring.
    const LinkButton link(QStringLiteral("SSH authentication help ⏵"), QUrl(QStringLiteral("https://example.org/help")));
    QTextLayout layout(link.text(), link.font());
    layout.beginLayout();
    // Glyph runs come from the lines that were laid out, so without a line there would be none to
    // look at.
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // Keeps the loop from passing without having checked a glyph.
    ASSERT_FALSE(runs.isEmpty());
    for (const QGlyphRun& run : runs) {
        for (const quint32 glyph : run.glyphIndexes())
            EXPECT_NE(glyph, 0u) << "a box in " << run.rawFont().familyName().toStdString();
    }
}

// The opener is set, so a count of 0 shows that the click was stopped by the missing address and
// not by a missing opener.
TEST(LinkButton, WithoutAnAddressClicksDoNothing)
{
    LinkButton link;
    link.setTitle(QStringLiteral("Help"));
    link.resize(link.sizeHint());
    int opened = 0;
    link.onOpenURL = [&](const QUrl&) { ++opened; };
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(opened, 0);
}

TEST(LinkButton, AddressTextFromInterfaceFiles)
{
    LinkButton link;
    // Unlike the address given to the constructor, one set as text also becomes the tooltip.
    link.setURLString(QStringLiteral("https://example.org/releases"));
    ASSERT_TRUE(link.url());
    EXPECT_EQ(link.toolTip(), QStringLiteral("https://example.org/releases"));
    EXPECT_EQ(link.urlString(), QStringLiteral("https://example.org/releases"));

    // The space in the host name makes this text an invalid address. It must clear the earlier
    // valid one along with its tooltip, so that a click cannot open the previous address.
    link.setURLString(QStringLiteral("http://exa mple.org/%zz"));
    EXPECT_FALSE(link.url());
    EXPECT_TRUE(link.toolTip().isEmpty());
    EXPECT_TRUE(link.urlString().isEmpty());
}

// --- Contrasting checkbox --------------------------------------------------------------------------------------

struct OverlayCase {
    const char* name;
    Qt::CheckState state;
    bool emphasizedBackground;
    bool dark;
    bool overlay;
};

void PrintTo(const OverlayCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContrastingCheckboxOverlay : public testing::TestWithParam<OverlayCase> {};

TEST_P(ContrastingCheckboxOverlay, DrawsTheOverlayOnlyWhereContrastIsLacking)
{
    const OverlayCase& c = GetParam();
    ScopedApplicationPalette palette(c.dark ? darkPalette() : QApplication::style()->standardPalette());
    ContrastingCheckbox checkbox;
    // Needed for the mixed state, which belongs to a tristate checkbox.
    checkbox.setTristate(true);
    checkbox.setCheckState(c.state);
    checkbox.setEmphasizedBackground(c.emphasizedBackground);
    EXPECT_EQ(checkbox.drawsOverlay(), c.overlay);
}

// Taken together, the rows ask for two things before an overlay is drawn: a mark in the box, and a
// background that is dark or emphasized. An unchecked box has no mark to improve, and a checked
// one on a light plain row reads well already.
INSTANTIATE_TEST_SUITE_P(
    Backgrounds, ContrastingCheckboxOverlay,
    testing::Values(OverlayCase{"UncheckedDark", Qt::Unchecked, false, true, false},
                    OverlayCase{"UncheckedSelectedRow", Qt::Unchecked, true, false, false},
                    OverlayCase{"CheckedLightPlain", Qt::Checked, false, false, false},
                    OverlayCase{"CheckedDark", Qt::Checked, false, true, true},
                    OverlayCase{"CheckedSelectedRow", Qt::Checked, true, false, true},
                    OverlayCase{"MixedDark", Qt::PartiallyChecked, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Has no expected result, since the test requires the overlay in all of these cases.
struct DrawnBoxCase {
    const char* name;
    Qt::CheckState state;
    bool emphasizedBackground;
    bool dark;
};

void PrintTo(const DrawnBoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContrastingCheckboxDrawnBox : public testing::TestWithParam<DrawnBoxCase> {};

// Looks at the box as it is drawn on its row, not at the overlay's colours alone.
TEST_P(ContrastingCheckboxDrawnBox, ShowsOneMarkThatReadsOnTheBoxDrawn)
{
    const DrawnBoxCase& c = GetParam();
    ScopedApplicationPalette palette(c.dark ? darkPalette() : QApplication::style()->standardPalette());
    QWidget row;
    // Makes the row paint its background, so the grabbed picture shows the checkbox on the colour
    // it would really stand on.
    row.setAutoFillBackground(true);
    if (c.emphasizedBackground)
        row.setBackgroundRole(QPalette::Highlight);
    auto* checkbox = new ContrastingCheckbox(QStringLiteral("Staged"), &row);
    checkbox->setTristate(true);
    checkbox->setEmphasizedBackground(c.emphasizedBackground);
    checkbox->move(8, 8);
    checkbox->resize(checkbox->sizeHint());
    // Leaves 8 pixels on each side of the checkbox, which matches its position.
    row.resize(checkbox->sizeHint() + QSize(16, 16));
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    // The indicator's rectangle is relative to the checkbox, but the pictures are taken of the
    // row. It is also in widget coordinates while copy() counts pixels, so the two agree at a
    // device pixel ratio of 1.
    const QRect box = checkbox->indicatorRect().translated(checkbox->pos());

    // The empty box is grabbed first, at the same place and on the same background, as the
    // reference for the pixels that the overlay does not cover.
    checkbox->setCheckState(Qt::Unchecked);
    const QImage empty = row.grab().toImage().copy(box).convertToFormat(QImage::Format_ARGB32);
    checkbox->setCheckState(c.state);
    ASSERT_TRUE(checkbox->drawsOverlay());
    const QImage drawn = row.grab().toImage().copy(box).convertToFormat(QImage::Format_ARGB32);
    const QImage overlay =
        ContrastingCheckbox::overlayImage(c.state, box.size()).convertToFormat(QImage::Format_ARGB32);
    // The loops below use one pair of coordinates for both images, so the sizes have to match.
    ASSERT_EQ(overlay.size(), drawn.size());

    // Wherever the overlay leaves the box alone, the box is the style's empty one: no second mark shows.
    int uncovered = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            // Even a faint overlay pixel blends with the box and would differ from the empty one,
            // so just the fully transparent pixels are compared.
            if (qAlpha(overlay.pixel(x, y)) != 0)
                continue;
            ++uncovered;
            EXPECT_EQ(drawn.pixel(x, y), empty.pixel(x, y)) << "at " << x << "," << y;
        }
    }

    // The mark stands out from the box's own fill (its most frequent colour inside the rim) by 4.5:1 at least.
    const QRect inside = drawn.rect().adjusted(3, 3, -3, -3);
    std::map<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[drawn.pixel(x, y)];
    // Finds the colour with the highest count. This gives the fill as long as no single colour of
    // the mark covers more pixels; on a tie the lower colour value wins, since the map is sorted
    // by it.
    const QColor fill = QColor::fromRgba(
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first);
    const double strongest = strongestContrast(drawn, inside, fill);
    EXPECT_GE(strongest, 4.5);
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, ContrastingCheckboxDrawnBox,
    testing::Values(DrawnBoxCase{"CheckedSelectedRowLight", Qt::Checked, true, false},
                    DrawnBoxCase{"CheckedDark", Qt::Checked, false, true},
                    DrawnBoxCase{"CheckedSelectedRowDark", Qt::Checked, true, true},
                    DrawnBoxCase{"MixedSelectedRowLight", Qt::PartiallyChecked, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Both images are asked for at one size, so a difference lies in the pixels and not in the
// dimensions.
TEST(ContrastingCheckbox, MixedAndCheckedOverlaysDiffer)
{
    EXPECT_NE(ContrastingCheckbox::overlayImage(Qt::Checked, QSize(16, 16)),
              ContrastingCheckbox::overlayImage(Qt::PartiallyChecked, QSize(16, 16)));
}

TEST(ContrastingCheckbox, OverlayChangesWhatIsDrawn)
{
    ContrastingCheckbox checkbox;
    checkbox.setChecked(true);
    checkbox.resize(checkbox.sizeHint());
    const QImage plain = checkbox.grab().toImage();
    // Check state and size stay the same between the two pictures, so any difference comes from
    // this call. The checkbox has to use the new setting in its next drawing.
    checkbox.setEmphasizedBackground(true);
    const QImage overlaid = checkbox.grab().toImage();
    EXPECT_NE(plain, overlaid);
}
