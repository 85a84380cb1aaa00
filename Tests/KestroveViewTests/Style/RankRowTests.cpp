/*
 * Lays out rows of figure, label and note at chosen widths and checks which text gives way. The
 * tests take widths and heights mostly from the row's own sizeHint and heightForWidth, because
 * text sizes depend on the font. After a resize they read back the shown texts and the wrapped
 * flag, without looking at pixels.
 */
#include "ViewTestSupport.h"

#include "Kestrove/Style/RankRow.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrove;

namespace {

TEST(RankRow, ShortensLongLabelsInTheMiddleAndKeepsTheValueColumn) {
    const QString label = QStringLiteral("start-of-a-very-long-host-name.example.com/and/a/long/path/end");
    RankRow row(QStringLiteral("56"), label, QStringLiteral("12%"), Qt::white);
    row.resize(row.sizeHint());
    EXPECT_EQ(row.shownLabel(), label);

    // The figure's column takes at least 62 of these 260 points, so the label has to lose its
    // middle and both ends must survive.
    row.resize(260, row.sizeHint().height());
    const QString shown = row.shownLabel();
    EXPECT_NE(shown, label);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("start"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("end"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));

    // The figure's column is never narrower than 62 points, and grows for a wide figure.
    RankRow narrowFigure(QStringLiteral("1"), QStringLiteral("x"), QString(), Qt::white);
    RankRow wideFigure(QStringLiteral("1,000,000,000,000"), QStringLiteral("x"), QString(), Qt::white);
    // With a one-letter label and no note, the hint still covers the column and 10 points more, 72
    // in all.
    EXPECT_GE(narrowFigure.sizeHint().width(), 62 + 10);
    EXPECT_GT(wideFigure.sizeHint().width(), narrowFigure.sizeHint().width());
}

TEST(RankRow, ALongNoteSharesTheWidthInsteadOfWideningTheRow) {
    const QString note = QStringLiteral("35% · ") + QString(5000, QLatin1Char('w'));
    RankRow row(QStringLiteral("4m"), QStringLiteral("Terminal"), note, Qt::white);
    // If the minimum followed the text, a layout could not make this row narrower than its 5,000
    // letters.
    EXPECT_LT(row.minimumSizeHint().width(), 200);

    // The note is cut at its end, so the percentage at its front stays readable while the short
    // label is left whole.
    row.resize(600, row.sizeHint().height());
    EXPECT_EQ(row.shownLabel(), QStringLiteral("Terminal"));
    EXPECT_TRUE(row.shownNote().startsWith(QStringLiteral("35% · w"))) << row.shownNote().toStdString();
    EXPECT_TRUE(row.shownNote().endsWith(QStringLiteral("…")));

    // A short note stays whole beside a label that has to shorten.
    RankRow shortNote(QStringLiteral("4m"), QString(500, QLatin1Char('x')), QStringLiteral("12%"), Qt::white);
    shortNote.resize(300, shortNote.sizeHint().height());
    EXPECT_EQ(shortNote.shownNote(), QStringLiteral("12%"));
    EXPECT_TRUE(shortNote.shownLabel().contains(QStringLiteral("…")));
}

TEST(RankRow, ANoteWithoutRoomBesideTheLabelGoesUnderIt) {
    RankRow row(QStringLiteral("26d"),
                QStringLiteral("mail.google.com"),
                QStringLiteral("1,020 visits · 87% of days"),
                Qt::white);
    // At the full hint width all three texts fit side by side, which makes this height the
    // one-line baseline.
    const int oneLine = row.heightForWidth(row.sizeHint().width());
    row.resize(row.sizeHint().width(), oneLine);
    EXPECT_FALSE(row.wrapped());
    EXPECT_EQ(row.shownNote(), row.note());

    // Missing 40 points, the row asks for more height instead of shortening; given that height,
    // both texts are shown whole.
    const int narrow = row.sizeHint().width() - 40;
    EXPECT_GT(row.heightForWidth(narrow), oneLine);
    row.resize(narrow, row.heightForWidth(narrow));
    EXPECT_TRUE(row.wrapped());
    EXPECT_EQ(row.shownLabel(), row.label());
    EXPECT_EQ(row.shownNote(), row.note());
}

// A list of one short and several long notes: where the long ones have to wrap, the short one wraps
// with them, and all stand on one line again where there is room.
TEST(RankRow, RowsLaidOutAlikeTakeOneLayoutAtAWidth) {
    const QString note = QStringLiteral("1 visits · 50% of days");
    RankRow fits(QStringLiteral("1d"), QStringLiteral("github.com"), note, Qt::white);
    RankRow first(QStringLiteral("1d"), QStringLiteral("news.ycombinator.com"), note, Qt::white);
    RankRow second(QStringLiteral("1d"), QStringLiteral("developer.apple.com"), note, Qt::white);
    RankRow bare(QStringLiteral("1d"), QStringLiteral("a row without a note"), QString(), Qt::white);
    const QList<RankRow*> rows = {&fits, &first, &second, &bare};
    const int narrow = fits.sizeHint().width();
    // The narrow pass means something only if a longer row cannot fit on one line at this width.
    ASSERT_LT(narrow, first.sizeHint().width());
    // Taken before layOutAlike, while the row still decides by its own texts, so this is its
    // one-line height.
    const int oneLine = fits.heightForWidth(narrow);

    RankRow::layOutAlike(rows);
    const int wide = std::max(first.sizeHint().width(), second.sizeHint().width());
    for (const int width : {narrow, wide}) {
        SCOPED_TRACE(width);
        // All rows get their new size before the first check, so none is read while another still
        // has the old width.
        for (RankRow* row : rows) {
            row->resize(width, row->heightForWidth(width));
        }
        for (RankRow* row : {&fits, &first, &second}) {
            EXPECT_EQ(row->wrapped(), width == narrow) << row->label().toStdString();
            // At the narrow width the short row must ask for the height of its longer neighbour,
            // although alone it asked for oneLine.
            EXPECT_EQ(row->heightForWidth(width), width == narrow ? first.heightForWidth(width) : oneLine)
                << row->label().toStdString();
            EXPECT_EQ(row->shownLabel(), row->label());
            EXPECT_EQ(row->shownNote(), row->note());
        }
        // Nothing to put under the label: a row without a note keeps its one line.
        EXPECT_FALSE(bare.wrapped());
        EXPECT_EQ(bare.heightForWidth(width), oneLine);
    }
}

} // namespace
