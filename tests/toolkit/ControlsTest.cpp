#include "toolkit/BadgeView.h"
#include "toolkit/ContrastingCheckbox.h"
#include "toolkit/FlatButton.h"
#include "toolkit/ImageResource.h"
#include "toolkit/LinkButton.h"
#include "toolkit/TintedButton.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace {

/// Sets the application palette for one test and puts the previous one back.
class ScopedApplicationPalette {
public:
    explicit ScopedApplicationPalette(const QPalette& palette)
        : m_previous(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ScopedApplicationPalette() { QApplication::setPalette(m_previous); }

private:
    QPalette m_previous;
};

QPalette paletteWithHighlight(const QColor& highlight)
{
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Highlight, highlight);
    return palette;
}

QPalette darkPalette()
{
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, QColor(40, 40, 40));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::Text, QColor(230, 230, 230));
    return palette;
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
        EXPECT_EQ(button.filterColor().toRgb(), QColor::fromRgbF(0.0f, 0.76f, 1.0f, 1.0f).toRgb());
    }
    {
        ScopedApplicationPalette palette(paletteWithHighlight(QColor(200, 40, 90)));
        TintedButton button;
        EXPECT_EQ(button.filterColor(), QColor(200, 40, 90));
    }
}

TEST(TintedButton, PaletteChangeRetintsAccentButtonsButNotCustomOnes)
{
    ScopedApplicationPalette palette(paletteWithHighlight(QColor(200, 40, 90)));
    TintedButton accent;
    TintedButton custom;
    custom.setTint(TintedButton::Custom{QColor(10, 200, 10)});

    QApplication::setPalette(paletteWithHighlight(QColor(250, 160, 0)));
    QCoreApplication::sendPostedEvents();  // widgets learn of the new palette through a posted event
    EXPECT_EQ(accent.filterColor(), QColor(250, 160, 0));
    EXPECT_EQ(custom.filterColor(), QColor(10, 200, 10));
}

TEST(TintedButton, MonochromeFilterPullsEveryPixelTowardsTheTint)
{
    QImage image(3, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, qRgba(255, 255, 255, 255));
    image.setPixel(1, 0, qRgba(0, 0, 0, 255));
    image.setPixel(2, 0, qRgba(0, 0, 0, 0));
    TintedButton::applyMonochromeFilter(image, QColor(255, 0, 0), TintedButton::tintIntensity);

    // White: 35% of itself plus 65% of pure red at full luminance.
    EXPECT_EQ(image.pixel(0, 0), qRgba(255, 89, 89, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgba(0, 0, 0, 255));
    EXPECT_EQ(qAlpha(image.pixel(2, 0)), 0);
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
    EXPECT_EQ(eightyEight.sizeHint().width(), plain.sizeHint().width() + 10);
    EXPECT_EQ(eightyEight.sizeHint().height(), plain.sizeHint().height());
}

TEST(BadgeView, ClicksReachTheViewBelowAndTheBadgeNeverTakesFocus)
{
    QWidget window;
    window.resize(200, 100);
    auto* row = new PressRecorder(&window);
    row->setGeometry(0, 0, 200, 100);
    auto* badge = new BadgeView(&window);
    badge->setText(QStringLiteral("3"));
    badge->setGeometry(10, 10, 60, 30);
    auto* field = new QLineEdit(&window);
    field->setGeometry(100, 60, 90, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(row->presses, 1);

    // Tabbing from the only other focusable view comes back to it, never to the badge.
    window.activateWindow();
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
    const QColor baseFill = button.appearanceBackgroundBox()->fillColor();
    button.setEmphasized(true);
    EXPECT_EQ(button.appearanceBackgroundBox()->fillColor(), button.palette().color(QPalette::Highlight));
    EXPECT_EQ(button.appearanceLabel()->foregroundRole(), QPalette::HighlightedText);
    button.setEmphasized(false);
    EXPECT_EQ(button.appearanceBackgroundBox()->fillColor(), baseFill);
    EXPECT_EQ(button.appearanceLabel()->foregroundRole(), QPalette::WindowText);
}

TEST(FlatButton, TitleAndImageChangesShowAtOnce)
{
    FlatButton button;
    button.setTitle(QStringLiteral("Clone"));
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
    link.onOpenURL = [&](const QUrl& url) { opened.append(url); };

    QTest::mouseClick(&link, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://example.org/help")));
    // Given at creation, the address gives no tooltip.
    EXPECT_TRUE(link.toolTip().isEmpty());
    EXPECT_EQ(link.foregroundRole(), QPalette::Link);
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
}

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
    link.setURLString(QStringLiteral("https://example.org/releases"));
    ASSERT_TRUE(link.url());
    EXPECT_EQ(link.toolTip(), QStringLiteral("https://example.org/releases"));
    EXPECT_EQ(link.urlString(), QStringLiteral("https://example.org/releases"));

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
    checkbox.setTristate(true);
    checkbox.setCheckState(c.state);
    checkbox.setEmphasizedBackground(c.emphasizedBackground);
    EXPECT_EQ(checkbox.drawsOverlay(), c.overlay);
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, ContrastingCheckboxOverlay,
    testing::Values(OverlayCase{"UncheckedDark", Qt::Unchecked, false, true, false},
                    OverlayCase{"UncheckedSelectedRow", Qt::Unchecked, true, false, false},
                    OverlayCase{"CheckedLightPlain", Qt::Checked, false, false, false},
                    OverlayCase{"CheckedDark", Qt::Checked, false, true, true},
                    OverlayCase{"CheckedSelectedRow", Qt::Checked, true, false, true},
                    OverlayCase{"MixedDark", Qt::PartiallyChecked, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContrastingCheckbox, OverlayStandsOutOnDarkAndSelectedBackgrounds)
{
    const QImage overlay = ImageResource::loadNamed(QStringLiteral("ContrastingCheckboxOverlay"), QSize(16, 16));
    ASSERT_FALSE(overlay.isNull());
    const QColor backgrounds[] = {darkPalette().color(QPalette::Base),
                                  QApplication::style()->standardPalette().color(QPalette::Highlight)};
    for (const QColor& background : backgrounds) {
        QImage composite(overlay.size(), QImage::Format_ARGB32_Premultiplied);
        composite.fill(background);
        QPainter(&composite).drawImage(0, 0, overlay);
        float strongest = 0;
        for (int y = 0; y < composite.height(); ++y) {
            for (int x = 0; x < composite.width(); ++x)
                strongest = std::max(strongest, std::abs(QColor(composite.pixel(x, y)).lightnessF() - background.lightnessF()));
        }
        EXPECT_GE(strongest, 0.4f) << "on " << background.name().toStdString();
    }
}

TEST(ContrastingCheckbox, OverlayChangesWhatIsDrawn)
{
    ContrastingCheckbox checkbox;
    checkbox.setChecked(true);
    checkbox.resize(checkbox.sizeHint());
    const QImage plain = checkbox.grab().toImage();
    checkbox.setEmphasizedBackground(true);
    const QImage overlaid = checkbox.grab().toImage();
    EXPECT_NE(plain, overlaid);
}
