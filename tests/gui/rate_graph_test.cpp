#include "transfer_window/rate_graph.h"

#include <gtest/gtest.h>

// The rate graph pixel by pixel: scrolling, the bar's height and its
// limits, on an image of the tool bar's size.
namespace {

const QColor Back(128, 128, 128);
const QColor Front(0, 255, 0);
constexpr int W = 85;
constexpr int H = 22;

QImage Cleared()
{
    QImage image(W, H, QImage::Format_RGB32);
    ClearRate(image, Back);
    return image;
}

// Height of the front-coloured run at the bottom of a column; -1 when the
// column is not a bar over background.
int BarHeight(const QImage &image, int x)
{
    int bar = 0;
    while (bar < image.height() && image.pixel(x, image.height() - 1 - bar) == Front.rgb())
        ++bar;
    for (int y = 0; y < image.height() - bar; ++y)
        if (image.pixel(x, y) != Back.rgb())
            return -1;
    return bar;
}

TEST(RateGraph, SiteColoursAreBlueGreenRed)
{
    EXPECT_EQ(SiteColor(0x00808080), QColor(128, 128, 128));
    EXPECT_EQ(SiteColor(0x0000FF00), QColor(0, 255, 0));
    EXPECT_EQ(SiteColor(0x00FF0000), QColor(0, 0, 255)); // clblue
    EXPECT_EQ(SiteColor(0x000000FF), QColor(255, 0, 0)); // clred
}

TEST(RateGraph, ClearFillsEveryPixel)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Qt::black);
    ClearRate(image, Back);
    for (int x = 0; x < W; ++x)
        EXPECT_EQ(BarHeight(image, x), 0) << x;
}

TEST(RateGraph, BarHeightIsHeightDivFullspeedTimesTheRate)
{
    struct Case {
        double kb;
        int fullspeed;
        int bar;
    };
    const Case cases[] = {
        {0, 4, 0},
        {1, 4, 5},     // 22 div 4 = 5 pixels per KB/s
        {2, 4, 10},
        {1.2, 4, 6},   // round(6.0)
        {1.3, 4, 7},   // round(6.5) goes up
        {4, 4, 20},    // full scale is H div fullspeed * fullspeed, not H
        {4.4, 4, 22},
        {100, 4, 22},  // never above the image
        {3, 1, 22},
        {1, 22, 1},
        {1, 23, 0},    // full scale above the height: no bar at all
        {1000, 100, 0},
        {5, 0, 0},     // no full scale: no bar
        {-3, 4, 0},
    };
    for (const Case &c : cases) {
        QImage image = Cleared();
        DrawRate(image, c.kb, c.fullspeed, Back, Front);
        EXPECT_EQ(BarHeight(image, W - 2), c.bar) << c.kb << " KB/s, fullspeed " << c.fullspeed;
        EXPECT_EQ(BarHeight(image, W - 1), 0) << "the last column is left as it was";
        EXPECT_EQ(BarHeight(image, W - 3), 0);
    }
}

TEST(RateGraph, EachTickScrollsOneColumnLeft)
{
    QImage image = Cleared();
    const double rates[] = {1, 2, 3, 4};
    for (double kb : rates)
        DrawRate(image, kb, 4, Back, Front);
    // The newest value is in W-2, older ones further left.
    EXPECT_EQ(BarHeight(image, W - 2), 20);
    EXPECT_EQ(BarHeight(image, W - 3), 15);
    EXPECT_EQ(BarHeight(image, W - 4), 10);
    EXPECT_EQ(BarHeight(image, W - 5), 5);
    EXPECT_EQ(BarHeight(image, W - 6), 0);
    // A value scrolls off the left edge after W ticks.
    for (int i = 0; i < W; ++i)
        DrawRate(image, 0, 4, Back, Front);
    for (int x = 0; x < W; ++x)
        EXPECT_EQ(BarHeight(image, x), 0) << x;
}

TEST(RateGraph, ALowerValueClearsTheTopOfTheColumn)
{
    QImage image = Cleared();
    DrawRate(image, 100, 4, Back, Front); // full column
    // Column W-1 is never drawn; put a full bar there to see it copied left.
    for (int y = 0; y < H; ++y)
        image.setPixel(W - 1, y, Front.rgb());
    DrawRate(image, 1, 4, Back, Front);
    EXPECT_EQ(BarHeight(image, W - 3), 22);
    EXPECT_EQ(BarHeight(image, W - 2), 5) << "the copied full bar is drawn over";
}

} // namespace
