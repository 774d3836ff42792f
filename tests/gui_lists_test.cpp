/*
 * Tests the two list windows, one of clipping runs and one of differences between two files,
 * against independent sources: the JSON of the command line and plain loops over the generated
 * frames. A test writes WAV files, opens them and gives run() a handler that is called with a
 * dialog while it is up, so checks often sit in lambdas and pass results out through captured
 * locals. The handler also gets a viewer opened from inside a list, which is how page and return
 * are checked. The difference list first needs a comparison, made by opening one file and running
 * Compare with the second.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest/QTest>

#include <nlohmann/json.hpp>

#include "app/mainwindow.h"
#include "histogram/histogramwindow.h"
#include "platform/paintbox.h"
#include "tests/support/guifixture.h"
#include "tests/support/runcli.h"
#include "viewers/cliplist.h"
#include "viewers/comparisonviewer.h"
#include "viewers/differencelist.h"
#include "viewers/waveformviewer.h"

namespace {

using nlohmann::json;
using wavgen::TStereoFrame;
using Frames = std::vector<TStereoFrame>;

// Music with a loudness above 1 and a limit of 30000, so that it holds clipping runs. The same
// arguments must give the same frames, since a test builds a second copy to check the listed runs
// against.
Frames clippedmusic(ondulo::FrameIndex frames, std::uint32_t seed = 5) {
    wavgen::MusicOptions o;
    o.frames = frames;
    o.seed = seed;
    o.loudness = 1.3;
    o.clipat = 30000;
    return wavgen::music(o);
}

// The first JSON line that the command line prints.
json clijson(const std::vector<std::string>& args) {
    const CliRun run = runcli(args);
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_FALSE(run.lines().empty()) << run.err;
    return json::parse(run.lines().at(0));
}

// The access keys marked in a set of captions (the letter after each '&').
std::vector<QChar> accesskeys(const QStringList& captions) {
    std::vector<QChar> keys;
    for (const QString& c : captions) {
        // Takes the first '&' and needs a character after it, so a caption without one, or with
        // '&' at its end, adds no key. Lower case makes &S and &s the same key.
        const int at = c.indexOf('&');
        if (at >= 0 && at + 1 < c.size()) keys.push_back(c[at + 1].toLower());
    }
    return keys;
}

// Takes a copy, as it sorts. Equal keys then stand side by side: s, c, s becomes c, s, s, which is
// not unique. An empty set is unique.
bool unique(std::vector<QChar> keys) {
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

// Gathers buttons and labels at any depth, hidden and disabled ones too, so a key used twice is
// found even if the two captions are never shown together.
QStringList windowcaptions(QWidget* window) {
    QStringList captions;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) captions << b->text();
    for (QLabel* l : window->findChildren<QLabel*>()) captions << l->text();
    return captions;
}

// Fixture with helpers that reduce a list or an image to plain values, which a test can compare or
// carry out of a dialog handler.
class Lists : public WindowsTest {
protected:
    // Reads the window's list, not its table, so the tests check the model's row count separately.
    static std::vector<ondulo::FrameIndex> cliprows(const TClipList* list) {
        std::vector<ondulo::FrameIndex> frames;
        for (const ondulo::ClipRun& r : list->list().runs) frames.push_back(r.frame);
        return frames;
    }
    static int redpixels(platform::PaintBox* image, int x) {
        int n = 0;
        // Adds 1 for each exact match; a blended shade of red does not count. x must be a column
        // inside the image.
        for (int y = 0; y < image->image().height(); ++y) n += image->image().pixel(x, y) == qRgb(255, 0, 0);
        return n;
    }
};

TEST_F(Lists, clipListComesAfterSearchClippingInTheMenuAndIsEnabledWithIt) {
    QStringList bar;
    for (QAction* a : mainwindow()->MainMenu1->actions()) bar << a->text();
    EXPECT_EQ(bar.indexOf("Clip &list"), bar.indexOf("&Search Clipping") + 1);
    EXPECT_EQ(bar.indexOf("&Difference list"), bar.indexOf("&Compare files") + 1);
    bar << mainwindow()->Button1->text();  // Stop shares its key with Search Clipping while the menu is greyed
    bar.removeLast();
    EXPECT_TRUE(unique(accesskeys(bar))) << bar.join(' ').toStdString();

    EXPECT_FALSE(mainwindow()->ClipList1->isEnabled());
    EXPECT_FALSE(mainwindow()->DifferenceList1->isEnabled());
    openfile(write("a.wav", clippedmusic(5000)));
    EXPECT_TRUE(mainwindow()->Oscilloscoop1->isEnabled());
    EXPECT_TRUE(mainwindow()->ClipList1->isEnabled());
    EXPECT_FALSE(mainwindow()->DifferenceList1->isEnabled());  // no comparison set up yet
    // A mono header with no frames. Opening it must switch off the entries that the first file
    // switched on.
    ondulo::TWavHeader mono = ondulo::TWavHeader::cdaudio(400);
    mono.channels = 1;
    wavgen::writewav(dir.file("mono.wav"), mono, {});
    openfile(dir.file("mono.wav"));
    EXPECT_FALSE(mainwindow()->Oscilloscoop1->isEnabled());
    EXPECT_FALSE(mainwindow()->ClipList1->isEnabled());
}

TEST_F(Lists, clipListRunsThePassFirstAndListsTheRunsOfClippingAllWithTheAlbumChecksTotals) {
    const auto path = write("clipped.wav", clippedmusic(441000));
    openfile(path);
    // Nothing is counted yet, so the command has to run the pass for its levels first.
    EXPECT_FALSE(trackanalysed());
    const json clip = clijson({"clipping", "--json", "--all", path});
    const json check = clijson({"check", "--json", path});
    // Guards against an empty or tiny list, with which the comparisons below would prove little.
    ASSERT_GT(clip["runs_total"].get<int>(), 20);
    bool mainhidden = false;
    run(mainwindow()->ClipList1, [&](QDialog* w) {
        // ASSERT in a lambda leaves only the lambda; the checks after run() still take place.
        ASSERT_EQ(w, cliplist());
        // Noted here and checked after the run, when the main window is back.
        mainhidden = !mainwindow()->isVisible();
        EXPECT_EQ(cliprows(cliplist()), clip["runs"].get<std::vector<ondulo::FrameIndex>>());
        EXPECT_EQ(cliplist()->Model->rowCount(), clip["runs"].size());
        const ondulo::ClipList& list = cliplist()->list();
        EXPECT_EQ(list.found.total, clip["runs_total"].get<std::int64_t>());
        EXPECT_EQ(list.found.total, check["clip_runs"].get<std::int64_t>());
        EXPECT_EQ(list.stretches.longest, check["longest_run"].get<std::int64_t>());
        EXPECT_EQ(cliplist()->samples.clippedleft, check["clipped_samples"][0].get<std::int64_t>());
        EXPECT_EQ(cliplist()->samples.clippedright, check["clipped_samples"][1].get<std::int64_t>());
        const QString totals = cliplist()->Totals->text();
        EXPECT_TRUE(totals.contains(QString::fromStdString("Runs: " + ondulo::groupeddigits(list.found.total))))
            << totals.toStdString();
        // Each row's run: its first frame clipped, the frame after it not.
        const std::int32_t maxclip = clip["maxclip"], minclip = clip["minclip"];
        const Frames f = clippedmusic(441000);
        // A frame counts when either channel reaches either level, the levels themselves included.
        auto clipped = [&](ondulo::FrameIndex k) {
            const TStereoFrame& x = f[static_cast<std::size_t>(k)];
            return x.left >= maxclip || x.left <= minclip || x.right >= maxclip || x.right <= minclip;
        };
        for (const ondulo::ClipRun& r : list.runs) {
            EXPECT_TRUE(clipped(r.frame) && clipped(r.frame + r.length - 1)) << r.frame;
            // A run at frame 100 with length 5 covers 100 to 104, and 105 must not be clipped. The
            // first condition keeps a run that ends with the file from reading past its 441,000
            // frames.
            EXPECT_FALSE(r.frame + r.length < 441000 && clipped(r.frame + r.length)) << r.frame;
        }
    });
    EXPECT_TRUE(mainhidden);
    EXPECT_TRUE(trackanalysed());
    EXPECT_TRUE(mainwindow()->isVisible());
}

TEST_F(Lists, enterOnARunOpensTheViewerAtItsFindAsTheSearchShowsItAndClosingItComesBackToTheList) {
    const auto path = write("clipped.wav", clippedmusic(441000));
    openfile(path);
    const std::vector<ondulo::FrameIndex> runs = clijson({"clipping", "--json", "--all", path})["runs"];
    ASSERT_GT(runs.size(), 4u);
    ondulo::FrameIndex pageseen = -1;
    int redatfind = 0;
    bool findinview = false, listhidden = false, listback = false;
    // Called for the list and, from within the key presses below, for the viewer that a row opens.
    // Code after a Return therefore runs when the viewer has closed again.
    run(mainwindow()->ClipList1, [&](QDialog* w) {
        if (w == waveformviewer()) {
            listhidden = !cliplist()->isVisible();
            waveformviewer()->FormPaint();
            pageseen = waveformviewer()->pagestart;
            // The fourth run's place on the page now shown, at one frame per pixel.
            const int x = static_cast<int>(runs[3] - pageseen);
            redatfind = redpixels(waveformviewer()->Image1, x) + redpixels(waveformviewer()->Image2, x);
            const QScrollBar* bar = waveformviewer()->ScrollBox1->horizontalScrollBar();
            // The page can be wider than the window, so the run must also lie in the part that the
            // scroll area shows.
            findinview = x >= bar->value() && x < bar->value() + waveformviewer()->ScrollBox1->viewport()->width();
            return;
        }
        cliplist()->activateWindow();
        // Keyboard focus needs an active window, and activation may arrive only after a while.
        EXPECT_TRUE(QTest::qWaitForWindowActive(cliplist()));
        cliplist()->Table->setFocus();
        // Three presses from row 0 reach row 3.
        for (int i = 0; i < 3; ++i) QTest::keyClick(cliplist()->Table, Qt::Key_Down);
        QTest::keyClick(cliplist()->Table, Qt::Key_Return);
        listback = cliplist()->isVisible() && !mainwindow()->isVisible();
        EXPECT_EQ(pageseen, runs[3] - ondulo::kClipLeadIn);
        // A double-click opens its row too.
        const QRect cell = cliplist()->Table->visualRect(cliplist()->Model->index(4, 1));
        // A press and a release, then the window system's double-click event on the cell.
        QWidget* viewport = cliplist()->Table->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cell.center());
        QMouseEvent doubleclick(QEvent::MouseButtonDblClick, cell.center(), viewport->mapToGlobal(cell.center()),
                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &doubleclick);
        EXPECT_EQ(pageseen, runs[4] - ondulo::kClipLeadIn);
        // The page of the first run is shown from 0 at x = 100 as well: the viewer's pages
        // never start before frame 0.
        QTest::keyClick(cliplist()->Table, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(cliplist()->Table, Qt::Key_Return);
        EXPECT_EQ(pageseen, std::max<ondulo::FrameIndex>(runs[0] - ondulo::kClipLeadIn, 0));
        // redatfind and findinview are worked out from runs[3] whatever row is open, and each
        // opening overwrites them. Opening row 3 last leaves its values for the checks below.
        cliplist()->Table->selectRow(3);  // for the checks after the run
        QTest::keyClick(cliplist()->Table, Qt::Key_Return);
    });
    EXPECT_EQ(pageseen, runs[3] - ondulo::kClipLeadIn);
    EXPECT_GT(redatfind, 0);
    EXPECT_TRUE(findinview);
    EXPECT_TRUE(listhidden);
    EXPECT_TRUE(listback);
}

TEST_F(Lists, stopKeepsTheRunsFoundSoFar) {
    Frames f = clippedmusic(441000 * 3);
    // Three bursts lie before the first progress point at 22,049 and one after it, so a list
    // stopped there has rows and still lacks some.
    for (const std::size_t burst : {1000, 5000, 21000, 40000})
        for (std::size_t k = burst; k < burst + 20; ++k) f[k] = {32767, -32768};
    const auto path = write("clipped.wav", f);
    openfile(path);
    const std::vector<ondulo::FrameIndex> runs = clijson({"clipping", "--json", "--all", path})["runs"];
    bool stopped = false;
    QObject::connect(cliplist()->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
        // Zero is no progress yet. The flag limits this to one click, and a disabled button would
        // ignore the click.
        if (value > 0 && !stopped && cliplist()->ButtonStop->isEnabled()) {
            stopped = true;
            QTest::mouseClick(cliplist()->ButtonStop, Qt::LeftButton);
        }
    });
    run(mainwindow()->ClipList1, [&](QDialog*) {
        const ondulo::ClipList& list = cliplist()->list();
        ASSERT_EQ(list.found.scan.end, ondulo::ScanEnd::Stopped);
        // Runs that start before this frame must be listed, and later ones must not.
        const ondulo::FrameIndex at = list.found.scan.frame;
        EXPECT_EQ(at, 22049);  // the first progress point
        std::vector<ondulo::FrameIndex> before;
        for (const ondulo::FrameIndex k : runs)
            if (k < at) before.push_back(k);
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(cliprows(cliplist()), before);
        EXPECT_EQ(cliplist()->Model->rowCount(), static_cast<int>(before.size()));
        EXPECT_TRUE(cliplist()->Totals->text().contains("Stopped at")) << cliplist()->Totals->text().toStdString();
        // 10,000 frames past the stop the overview has no data, and its column says so instead of
        // passing for silence.
        EXPECT_FALSE(list.overview.column(list.overview.columnof(at + 10000)).filled);
        // A partial list is usable: its rows can be opened, while Stop is off because nothing runs
        // any more.
        EXPECT_TRUE(cliplist()->ButtonView->isEnabled());
        EXPECT_FALSE(cliplist()->ButtonStop->isEnabled());
    });
    EXPECT_TRUE(stopped);
}

TEST_F(Lists, closingDuringTheScanStopsItAndClosesOnceItHasEnded) {
    const auto path = write("clipped.wav", clippedmusic(441000 * 3));
    openfile(path);
    bool closeasked = false, openafterclose = false;
    // Escape arrives from inside the scan's own progress signal, so the list can only ask the scan
    // to stop and must stay open until it has. openafterclose records that it is still visible
    // right after the key.
    QObject::connect(cliplist()->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
        if (value == 0 || closeasked) return;
        closeasked = true;
        QTest::keyClick(cliplist(), Qt::Key_Escape);
        openafterclose = cliplist()->isVisible();
    });
    // This handler does not close the list; it waits up to 20 seconds for the list to close by
    // itself.
    dialogs.onmodal = [](QDialog*) { EXPECT_TRUE(QTest::qWaitFor([] { return !cliplist()->isVisible(); }, 20000)); };
    mainwindow()->ClipList1->trigger();
    EXPECT_TRUE(closeasked);
    EXPECT_TRUE(openafterclose);
    EXPECT_FALSE(cliplist()->isVisible());
    EXPECT_EQ(cliplist()->list().found.scan.end, ondulo::ScanEnd::Stopped);
    EXPECT_TRUE(mainwindow()->isVisible());
}

TEST_F(Lists, clipListTakesTheLevelsOfThePassAndTheMinimumLengthOfTheViewersLastSearch) {
    const auto path = write("clipped.wav", clippedmusic(441000));
    const json clip = clijson({"clipping", "--json", "--all", path});
    const json clip10 = clijson({"clipping", "--json", "--all", "--min-length", "10", path});
    // The two lists must differ, or a window that ignored the minimum length would pass too.
    ASSERT_NE(clip["runs"], clip10["runs"]);
    openfile(path);
    std::vector<ondulo::FrameIndex> rows;
    run(mainwindow()->ClipList1, [&](QDialog*) { rows = cliprows(cliplist()); });
    EXPECT_EQ(rows, clip["runs"].get<std::vector<ondulo::FrameIndex>>());
    // Read after the list has closed; it keeps the levels of its last run.
    EXPECT_EQ(cliplist()->levels.minclip, clip["minclip"].get<std::int32_t>());
    EXPECT_EQ(cliplist()->levels.maxclip, clip["maxclip"].get<std::int32_t>());
    EXPECT_EQ(histogramwindow()->shownclip().minclip, clip["minclip"].get<std::int32_t>());
    // A search in the viewer with another minimum length: the list takes it next time.
    run(mainwindow()->Oscilloscoop1, [&](QDialog*) {
        EXPECT_EQ(waveformviewer()->minclip, clip["minclip"].get<std::int32_t>());
        EXPECT_EQ(waveformviewer()->maxclip, clip["maxclip"].get<std::int32_t>());
        // Searches with a minimum length of 10, which the list below must take over from the
        // viewer.
        waveformviewer()->Edit2->setText("10");
        waveformviewer()->Button1Click();
    });
    run(mainwindow()->ClipList1, [&](QDialog*) { rows = cliprows(cliplist()); });
    EXPECT_EQ(rows, clip10["runs"].get<std::vector<ondulo::FrameIndex>>());
    // Open starts again from 3.
    openfile(path);
    run(mainwindow()->ClipList1, [&](QDialog*) { rows = cliprows(cliplist()); });
    EXPECT_EQ(rows, clip["runs"].get<std::vector<ondulo::FrameIndex>>());
}

TEST_F(Lists, aFileRemovedAfterOpenIsListedFromTheFileThatOpenOpened) {
    const auto path = write("clipped.wav", clippedmusic(44100));
    // Asked before the removal, as the command line opens the path itself.
    const std::vector<ondulo::FrameIndex> runs = clijson({"clipping", "--json", "--all", path})["runs"];
    ASSERT_FALSE(runs.empty());
    openfile(path);
    // The pass is over before the file goes, so the levels are known and it is the scan for runs
    // that must manage without the name.
    mainwindow()->Histogram1->trigger();
    std::filesystem::remove(path);
    std::vector<ondulo::FrameIndex> listed;
    run(mainwindow()->ClipList1, [&](QDialog*) { listed = cliprows(cliplist()); });
    EXPECT_EQ(listed, runs);
    EXPECT_TRUE(mainwindow()->isVisible());
    EXPECT_TRUE(shown("error").empty());
}

TEST_F(Lists, theStripShowsEachColumnsSmallestAndLargestSampleWithTheRunsInRed) {
    // A file made to show it: a slow ramp in the left channel, its negative in the right, and
    // clipped bursts at known places.
    const ondulo::FrameIndex n = 300000;
    Frames f(static_cast<std::size_t>(n));
    for (ondulo::FrameIndex k = 0; k < n; ++k) {
        // Climbs from -30000 with a ripple of up to 18 and ends at most at 29999 + 18 = 30017,
        // which fits in 16 bits and stays below the bursts. k * 60000 comes near 18,000,000,000,
        // so the index must have 64 bits.
        const auto v = static_cast<ondulo::SampleValue>(k * 60000 / n - 30000 + (k % 7) * 3);
        // Right mirrors left, so swapped channels would show.
        f[static_cast<std::size_t>(k)] = {v, static_cast<ondulo::SampleValue>(-v)};
    }
    const std::vector<ondulo::FrameIndex> bursts{1000, 150000, 290000};
    for (const ondulo::FrameIndex b : bursts)
        for (ondulo::FrameIndex k = b; k < b + 30; ++k) f[static_cast<std::size_t>(k)] = {32767, -32768};
    openfile(write("ramp.wav", f));
    run(mainwindow()->ClipList1, [&](QDialog*) {
        ASSERT_EQ(cliprows(cliplist()), bursts);
        // repaint draws at once, where update would wait for the event loop, so columns() is read
        // after a paint at the present width.
        cliplist()->Strip->repaint();
        const std::vector<ondulo::StripColumn>& columns = cliplist()->Strip->columns();
        const int width = cliplist()->Strip->width();
        ASSERT_EQ(static_cast<int>(columns.size()), width);
        for (int x = 0; x < width; ++x) {
            // The pixel's frames: the file's frames in kOverviewColumns stretches, of which the
            // pixel shows x x columns / width on, at least one. A plain loop over them.
            const ondulo::FrameIndex C = ondulo::kOverviewColumns;
            // Were there 4000 columns on 600 pixels, pixel 1 would take columns 6 to 12: from 4000
            // / 600 = 6 up to, but not including, 8000 / 600 = 13. With more pixels than columns
            // both quotients can be equal, and c0 + 1 still gives the pixel one column.
            const ondulo::FrameIndex c0 = x * C / width, c1 = std::max((x + 1) * C / width, c0 + 1);
            // A column's end is the next one's start by the same division, so no frame falls
            // between two columns.
            const ondulo::FrameIndex first = c0 * n / C, end = c1 * n / C;
            // Start values outside the 16-bit range, which the first frame replaces.
            int minl = 99999, maxl = -99999, minr = 99999, maxr = -99999;
            bool burst = false;
            for (ondulo::FrameIndex k = first; k < end; ++k) {
                const TStereoFrame& s = f[static_cast<std::size_t>(k)];
                minl = std::min<int>(minl, s.left);
                maxl = std::max<int>(maxl, s.left);
                minr = std::min<int>(minr, s.right);
                maxr = std::max<int>(maxr, s.right);
                // One clipped frame is enough to mark the whole pixel.
                for (const ondulo::FrameIndex b : bursts) burst = burst || (k >= b && k < b + 30);
            }
            const ondulo::StripColumn& c = columns[static_cast<std::size_t>(x)];
            ASSERT_TRUE(c.filled) << x;
            EXPECT_EQ(std::make_tuple(int{c.left.min}, int{c.left.max}, int{c.right.min}, int{c.right.max}),
                      std::make_tuple(minl, maxl, minr, maxr))
                << "pixel " << x;
            EXPECT_EQ(c.marked, burst) << "pixel " << x;
        }
        // A click on the strip selects the run nearest to the frame under it.
        cliplist()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(cliplist()));
        // A quarter of the width is about frame 75,000: some 74,000 from the burst at 1000 and
        // 75,000 from the one at 150,000, so row 0 is nearest.
        for (const auto& [x, row] : std::vector<std::pair<int, int>>{{0, 0}, {width / 2 + 3, 1}, {width - 1, 2}, {width / 4, 0}}) {
            QTest::mouseClick(cliplist()->Strip, Qt::LeftButton, {}, QPoint(x, 10));
            EXPECT_EQ(cliplist()->Table->currentIndex().row(), row) << x;
        }
        EXPECT_TRUE(cliplist()->Strip->hasFocus());
        // The last click left row 0 selected, so Right goes to row 1 and Left back to 0.
        QTest::keyClick(cliplist()->Strip, Qt::Key_Right);
        EXPECT_EQ(cliplist()->Table->currentIndex().row(), 1);
        QTest::keyClick(cliplist()->Strip, Qt::Key_Left);
        EXPECT_EQ(cliplist()->Table->currentIndex().row(), 0);
    });
}

TEST_F(Lists, tabReachesTheStripAndTheTableAndCtrlCCopiesTheSelectedRowsWithAHeader) {
    const auto path = write("clipped.wav", clippedmusic(441000));
    openfile(path);
    const std::vector<ondulo::FrameIndex> runs = clijson({"clipping", "--json", "--all", path})["runs"];
    ASSERT_GT(runs.size(), 3u);
    run(mainwindow()->ClipList1, [&](QDialog*) {
        auto* l = cliplist();
        EXPECT_TRUE(unique(accesskeys(windowcaptions(l)))) << windowcaptions(l).join(' ').toStdString();
        l->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(l));
        l->Strip->setFocus();
        std::vector<QWidget*> order{l->Strip};
        // Five presses go once round the four stops and one step beyond, which shows that the
        // order comes round. Each key goes to the widget that has the focus at that moment. Stop
        // is not among them, as a disabled button takes no focus.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.push_back(QApplication::focusWidget());
        }
        EXPECT_EQ(order, (std::vector<QWidget*>{l->Strip, l->Table, l->ButtonView, l->ButtonCopy, l->Strip, l->Table}));
        // Alt+L and Alt+O reach the table and the strip.
        QTest::keyClick(l, Qt::Key_O, Qt::AltModifier);
        EXPECT_TRUE(l->Strip->hasFocus());
        QTest::keyClick(l, Qt::Key_L, Qt::AltModifier);
        EXPECT_TRUE(l->Table->hasFocus());

        // Rows 2 and 3, by keyboard.
        QTest::keyClick(l->Table, Qt::Key_Home, Qt::ControlModifier);
        // From row 0 two presses reach row 2, and the third, with Shift, extends the selection to
        // row 3.
        QTest::keyClick(l->Table, Qt::Key_Down);
        QTest::keyClick(l->Table, Qt::Key_Down);
        QTest::keyClick(l->Table, Qt::Key_Down, Qt::ShiftModifier);
        // Emptied, so that older text cannot pass for the copy.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(l->Table, Qt::Key_C, Qt::ControlModifier);
        const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
        // The last row ends in a line break too, so the split gives an empty fourth part.
        ASSERT_EQ(lines.size(), 4) << QGuiApplication::clipboard()->text().toStdString();  // header, two rows, ""
        EXPECT_EQ(lines[0], "Time (s)\tFrame\tLength (frames)\tChannels\tLevel");
        for (int i = 1; i <= 2; ++i) {
            const QStringList cells = lines[i].split('\t');
            ASSERT_EQ(cells.size(), 5);
            EXPECT_EQ(cells[1].toLongLong(), runs[static_cast<std::size_t>(i + 1)]);
            EXPECT_EQ(cells[0].toStdString(), ondulo::secondstext(runs[static_cast<std::size_t>(i + 1)]));
        }
        EXPECT_EQ(lines[3], "");
    });
}

// Leaves the loudness and the clip level at their defaults, unlike clippedmusic, since these tests
// look at differences.
Frames music(ondulo::FrameIndex frames, std::uint32_t seed = 4) {
    wavgen::MusicOptions o;
    o.frames = frames;
    o.seed = seed;
    return wavgen::music(o);
}

// `a` with ranges of changed samples: one a few frames long in the left channel, one long
// in both, single frames in the right.
Frames damaged(Frames a) {
    // Reports an input that is too short. EXPECT does not return, so the resize is what keeps the
    // loops below inside the array.
    EXPECT_GE(a.size(), 300000u);
    a.resize(std::max<std::size_t>(a.size(), 300000));
    for (std::size_t k = 60000; k < 60010; ++k) a[k].left = static_cast<ondulo::SampleValue>(a[k].left + 200);
    // Flipping the two lowest bits changes each right sample (5 becomes 6), so all 30,000 frames
    // differ, even where halving leaves a left sample of 0 as it is. That keeps this one unbroken
    // range.
    for (std::size_t k = 100000; k < 130000; ++k) a[k] = {static_cast<ondulo::SampleValue>(a[k].left / 2), static_cast<ondulo::SampleValue>(a[k].right ^ 3)};
    // Frames 200,000, 225,000, 250,000 and 275,000. No integer x equals -x + 1, so each of them
    // differs.
    for (std::size_t k = 200000; k < 300000; k += 25000) a[k].right = static_cast<ondulo::SampleValue>(-a[k].right + 1);
    return a;
}

// Adds the step that the difference list depends on: a comparison set up by the Compare command.
class DifferenceLists : public Lists {
protected:
    // Opens `a`, compares it with `b` answering the boxes with `answers`, and leaves the viewer.
    void setup(const Frames& a, const Frames& b, std::deque<platform::Answer> answers = {}) {
        openfile(write("a.wav", a));
        // File and answers are queued before the trigger, because the command asks for them while
        // it runs.
        dialogs.files.push_back(QString::fromStdString(write("b.wav", b)));
        dialogs.answers = std::move(answers);
        dialogs.onmodal = [](QDialog*) {};
        mainwindow()->Compare2->trigger();
    }
};

TEST_F(DifferenceLists, differenceListIsEnabledOnceACompareHasSetUpItsComparison) {
    const Frames m = music(300000);
    openfile(write("a.wav", m));
    EXPECT_FALSE(mainwindow()->DifferenceList1->isEnabled());
    dialogs.files.push_back(std::nullopt);  // a cancelled Compare sets nothing up
    mainwindow()->Compare2->trigger();
    EXPECT_FALSE(mainwindow()->DifferenceList1->isEnabled());
    // Opens the first file again and this time names a second one, so the comparison is set up.
    setup(m, damaged(m));
    EXPECT_TRUE(mainwindow()->DifferenceList1->isEnabled());
    // A second file that is refused leaves a new pair that was never lined up.
    ondulo::TWavHeader mono = ondulo::TWavHeader::cdaudio(400);
    mono.channels = 1;
    wavgen::writewav(dir.file("mono.wav"), mono, {});
    // The entry is on from the comparison before, and the refused mono file has to switch it off.
    dialogs.files.push_back(QString::fromStdString(dir.file("mono.wav")));
    mainwindow()->Compare2->trigger();
    EXPECT_FALSE(mainwindow()->DifferenceList1->isEnabled());
}

TEST_F(DifferenceLists, differenceListShowsTheRangesOfCompareAllEachWithItsOwnPeak) {
    const Frames a = music(441000), b = damaged(a);
    setup(a, b);
    // The command line reads both files again, under the names that setup gave them.
    const json cli = clijson({"compare", "--json", "--all", dir.file("a.wav"), dir.file("b.wav")});
    run(mainwindow()->DifferenceList1, [&](QDialog* w) {
        ASSERT_EQ(w, differencelist());
        const ondulo::DifferenceReport& r = differencelist()->list().report;
        std::vector<std::vector<ondulo::FrameIndex>> ranges;
        // Both ends belong to the range: 60000 to 60009 is ten frames.
        for (const ondulo::FrameRun& range : r.ranges) ranges.push_back({range.first, range.last});
        EXPECT_EQ(json(ranges), cli["ranges"]);
        EXPECT_EQ(r.rangestotal, cli["ranges_total"].get<ondulo::FrameIndex>());
        EXPECT_EQ(json({r.peakleft, r.peakright}), cli["peak_difference"]);
        EXPECT_EQ(differencelist()->Model->rowCount(), static_cast<int>(ranges.size()));
        // Each range's peak, frame by frame.
        for (std::size_t i = 0; i < r.ranges.size(); ++i) {
            int left = 0, right = 0;
            for (ondulo::FrameIndex k = r.ranges[i].first; k <= r.ranges[i].last; ++k) {
                const auto j = static_cast<std::size_t>(k);
                // The samples become int before the subtraction, so 32767 - (-32768) = 65535 fits.
                // The range at 60,000 changes the left channel alone, so its right peak is 0.
                left = std::max(left, std::abs(a[j].left - b[j].left));
                right = std::max(right, std::abs(a[j].right - b[j].right));
            }
            EXPECT_EQ(r.rangepeaks[i].left, left) << i;
            EXPECT_EQ(r.rangepeaks[i].right, right) << i;
        }
        EXPECT_TRUE(differencelist()->Totals->text().contains("Read offset: 0 frames")) << differencelist()->Totals->text().toStdString();
        // Each range is marked on the strip at its place.
        differencelist()->Strip->repaint();
        const auto& columns = differencelist()->Strip->columns();
        const int width = static_cast<int>(columns.size());
        for (const ondulo::FrameRun& range : r.ranges) {
            // The strip groups frames before it draws, so rounding can put a range one pixel
            // beside this quotient, and a marked neighbour is accepted. x is unsigned, hence the
            // test of x > 0 before x - 1.
            const auto x = static_cast<std::size_t>(range.first * width / 441000);
            EXPECT_TRUE(columns[x].marked || (x > 0 && columns[x - 1].marked) || (x + 1 < columns.size() && columns[x + 1].marked))
                << range.first;
        }
        EXPECT_TRUE(unique(accesskeys(windowcaptions(differencelist()))));
    });
}

TEST_F(DifferenceLists, enterOnARangeOpensTheComparisonViewerWithItsFirstFrameAtX150) {
    const Frames a = music(441000), b = damaged(a);
    setup(a, b);
    // Differs from the expected page start, so the check fails if the viewer never comes up.
    ondulo::PageStart pageseen = -1;
    int redat150 = 0;
    bool back = false;
    run(mainwindow()->DifferenceList1, [&](QDialog* w) {
        if (w == comparisonviewer()) {
            comparisonviewer()->FormPaint();
            pageseen = comparisonviewer()->pagestart;
            // Adds up both images, so red in either one is enough.
            for (platform::PaintBox* image : {comparisonviewer()->Image1, comparisonviewer()->Image2}) redat150 += redpixels(image, 150);
            return;
        }
        differencelist()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(differencelist()));
        differencelist()->Table->setFocus();
        QTest::keyClick(differencelist()->Table, Qt::Key_Down);  // the second range: 100000 to 129999
        QTest::keyClick(differencelist()->Table, Qt::Key_Enter);
        // The key press returns once the viewer has closed, and by then the list must be visible
        // again.
        back = differencelist()->isVisible() && !comparisonviewer()->isVisible();
    });
    EXPECT_EQ(pageseen, 100000 - ondulo::kDifferenceLeadIn);
    EXPECT_GT(redat150, 0);
    EXPECT_TRUE(back);
}

TEST_F(DifferenceLists, linedUpFilesListTheReadOffsetAndTheFramesOnlyInOneFile) {
    const Frames a = music(441000);
    // Cut first and damaged afterwards, so frame k of b is frame k + 300 of a: the change at
    // 60,000 in b lies at 60,300 in a.
    Frames b = damaged(Frames(a.begin() + 300, a.end()));
    setup(a, b, {platform::Answer::Ok});  // search for the part they share
    const json cli = clijson({"compare", "--json", "--all", "--align", dir.file("a.wav"), dir.file("b.wav")});
    ASSERT_EQ(cli["offset1"], 300);
    // The totals below hold only for files lined up by 300 frames, so the test stops here
    // otherwise.
    ASSERT_EQ(comparisonviewer()->offset1(), 300);
    run(mainwindow()->DifferenceList1, [&](QDialog*) {
        const ondulo::DifferenceList& list = differencelist()->list();
        std::vector<std::vector<ondulo::FrameIndex>> ranges;
        for (const ondulo::FrameRun& range : list.report.ranges) ranges.push_back({range.first, range.last});
        EXPECT_EQ(json(ranges), cli["ranges"]);
        // The second file lies wholly inside the first: its 440,700 frames all have a partner, and
        // only the first 300 frames of the other have none.
        EXPECT_EQ(json({list.coverage.file1.onlyin(), list.coverage.file2.onlyin()}), cli["frames_only_in"]);
        const QString totals = differencelist()->Totals->text();
        // The same 300 as offset1, shown with its sign turned.
        EXPECT_TRUE(totals.contains("Read offset: -300 frames")) << totals.toStdString();
        EXPECT_TRUE(totals.contains("Only in the first file: 300 frames, only in the second: 0 frames")) << totals.toStdString();
    });
}

}  // namespace
