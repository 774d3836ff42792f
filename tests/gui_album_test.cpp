#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <zlib.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QUrl>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "album/albumwindow.h"
#include "core/intake/filestream.h"
#include "app/mainwindow.h"
#include "tests/support/album.h"
#include "tests/support/gatestream.h"
#include "tests/support/guifixture.h"
#include "tests/support/runcli.h"
#include "tools/wavgen.h"
#include "viewers/comparisonviewer.h"
#include "core/scans/levelhistogram.h"

namespace {

using json = nlohmann::json;

std::vector<QChar> accesskeys(QWidget* window) {
    std::vector<QChar> keys;
    QStringList captions;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) captions << b->text();
    for (QLabel* l : window->findChildren<QLabel*>()) captions << l->text();
    for (const QString& c : captions) {
        const int at = c.indexOf('&');
        if (at >= 0 && at + 1 < c.size()) keys.push_back(c[at + 1].toLower());
    }
    return keys;
}

std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using testsupport::Gate;
using testsupport::gatedsource;

class Album : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        album = writetestalbum(dir.path().string());
    }
    // The album window with the first rip chosen by its Folder button, and the second rip
    // before it when `against`.
    // `opensource`: how the check opens the tracks' files (empty: by their paths).
    album::AlbumWindow* start(bool against, std::function<fileio::ByteSource(const std::string&)> opensource = {}) {
        mainwindow()->Album1->trigger();
        album::AlbumWindow* w = mainwindow()->albumwindow();
        EXPECT_TRUE(w && w->isVisible());
        if (w) w->opensource = std::move(opensource);
        if (against) {
            dialogs.files.push_back(QString::fromStdString(album.second));
            w->ButtonSecondFolder->click();
        }
        dialogs.files.push_back(QString::fromStdString(album.first));
        w->ButtonFolder->click();
        return w;
    }
    void waitfor(album::AlbumWindow* w) {
        QTRY_VERIFY_WITH_TIMEOUT(w->finished() && !w->ButtonStop->isEnabled(), 60000);
    }
    // The row shown at `at` in the table, as the window numbers its rows.
    std::size_t rowshown(album::AlbumWindow* w, int at) {
        return static_cast<std::size_t>(w->Sorted->mapToSource(w->Sorted->index(at, 0)).row());
    }
    TestAlbum album;
};

TEST_F(Album, shouldFillEachRowAsTheCommandLineChecksItAndExportItsRecordsByteForByte) {
    album::AlbumWindow* w = start(true);
    // Listed at once, with the lengths the headers declare, before any check has ended.
    ASSERT_EQ(w->Model->rowCount(), 4);
    EXPECT_EQ(w->cell(0, 0), "01 Clipped.wav");
    EXPECT_EQ(w->cell(3, 0), "04 Extra.wav");
    waitfor(w);

    const CliRun cli = runcli({"check", "--json", album.first, "--against", album.second});
    const CliRun csv = runcli({"check", "--csv", album.first, "--against", album.second});
    std::vector<json> records;
    for (const auto& line : cli.lines()) records.push_back(json::parse(line));
    ASSERT_EQ(records.size(), 5u);  // four tracks and the summary
    EXPECT_EQ(w->header(w->verdictcolumn()), "Verdict");
    for (std::size_t i = 0; i < 4; ++i) {
        const json& r = records[i];
        const std::string verdict = r["verdict"];
        QString word = QString::fromStdString(verdict);
        if (verdict != "ok") word = word.toUpper();
        EXPECT_EQ(w->cell(i, w->verdictcolumn()), word) << i;
        EXPECT_TRUE(w->verdictcolour(i).isValid()) << "no track of this album is ok: each has a colour and a word";
        if (verdict == "refused") continue;
        EXPECT_EQ(w->cell(i, 3).toLongLong(), r["clipped_samples"][0].get<long long>()) << i;
        EXPECT_EQ(w->cell(i, 4).toLongLong(), r["clipped_samples"][1].get<long long>()) << i;
        EXPECT_EQ(w->cell(i, 5).toLongLong(), r["clip_runs"].get<long long>()) << i;
        // DR as the table writes it: "DR8" from the JSON's figure, "DR-" where it has none.
        EXPECT_EQ(w->header(9), "DR");
        const QString dr = r["dr"].is_null() ? QStringLiteral("DR-")
                                             : QStringLiteral("DR%1").arg(std::lround(r["dr"]["track"].get<double>()));
        EXPECT_EQ(w->cell(i, 9), dr) << i;
    }
    EXPECT_EQ(w->cell(1, 11), "1") << "one frame of the pair differs";
    EXPECT_EQ(w->cell(1, 12), "0:01.0");
    EXPECT_TRUE(w->Summary->text().startsWith("4 tracks, 0:04.0: 0 ok, 1 clipped, 1 differ, 1 refused, 0 errors"))
        << w->Summary->text().toStdString();

    EXPECT_EQ(w->jsontext(), cli.out);
    EXPECT_EQ(w->csvtext(), csv.out);
    // Through the buttons, into files.
    dialogs.files.push_back(QString::fromStdString(dir.file("album.csv")));
    w->ButtonCsv->click();
    dialogs.files.push_back(QString::fromStdString(dir.file("album.jsonl")));
    w->ButtonJson->click();
    EXPECT_EQ(readfile(dir.file("album.csv")), csv.out);
    EXPECT_EQ(readfile(dir.file("album.jsonl")), cli.out);

    // Sorted by the clipped samples of the left channel, most first: the clipped track leads,
    // and copying it gives its row as shown under the header line.
    w->Table->sortByColumn(3, Qt::DescendingOrder);
    EXPECT_EQ(rowshown(w, 0), 0u);
    w->Table->selectRow(0);
    const QStringList copied = w->selectedtext().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 2);
    EXPECT_TRUE(copied[0].startsWith("Track\tLength\tClip levels"));
    EXPECT_TRUE(copied[1].startsWith("01 Clipped.wav\t0:02.0\t")) << copied[1].toStdString();
    w->Table->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(w->cell(rowshown(w, 0), 0), "04 Extra.wav");
}

TEST_F(Album, shouldShowTheLoudnessAndTruePeakAsTheCommandLineMeasuresThemWhenTicked) {
    album::AlbumWindow* w = start(true);
    waitfor(w);
    const int before = w->columncount();
    w->Loudness->setChecked(true);
    w->TruePeak->setChecked(true);
    w->ButtonCheck->click();
    waitfor(w);
    const CliRun cli = runcli({"check", "--json", "--loudness", "--true-peak", album.first, "--against", album.second});
    const CliRun csv = runcli({"check", "--csv", "--loudness", "--true-peak", album.first, "--against", album.second});
    std::vector<json> records;
    for (const auto& line : cli.lines()) records.push_back(json::parse(line));
    ASSERT_EQ(records.size(), 5u);
    // Four columns after the comparison's, before the verdict.
    ASSERT_EQ(w->columncount(), before + 4);
    const int lufs = w->verdictcolumn() - 4;
    EXPECT_EQ(w->header(lufs), "LUFS");
    EXPECT_EQ(w->header(lufs + 1), "LRA");
    EXPECT_EQ(w->header(lufs + 2), "dBTP");
    EXPECT_EQ(w->header(lufs + 3), "Overs");
    EXPECT_EQ(w->header(lufs - 1), "First difference");
    const auto onedecimal = [](const json& v, bool sign) {
        if (v.is_null()) return QStringLiteral("-");
        return QString::asprintf(sign ? "%+.1f" : "%.1f", std::round(v.get<double>() * 10) / 10 + 0.0);
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const json& r = records[i];
        if (r["verdict"] == "refused") {
            EXPECT_EQ(w->cell(i, lufs), "") << i;
            continue;
        }
        EXPECT_EQ(w->cell(i, lufs), onedecimal(r["lufs"], false)) << i;
        EXPECT_EQ(w->cell(i, lufs + 1), onedecimal(r["lra"], false)) << i;
        const json& tp = r["true_peak_dbtp"];
        EXPECT_EQ(w->cell(i, lufs + 2), onedecimal(tp[0].get<double>() > tp[1].get<double>() ? tp[0] : tp[1], true)) << i;
        EXPECT_EQ(w->cell(i, lufs + 3), QString::number(r["overs"].get<int>())) << i;
    }
    // The album's loudness under the table; the exports are the command line's.
    const QString albumlufs = QString::asprintf("album %.1f LUFS", std::round(records[4]["album_lufs"].get<double>() * 10) / 10);
    EXPECT_TRUE(w->Summary->text().contains(albumlufs)) << w->Summary->text().toStdString();
    EXPECT_EQ(w->jsontext(), cli.out);
    EXPECT_EQ(w->csvtext(), csv.out);
    // Unticked, the next check has the columns of before.
    w->Loudness->setChecked(false);
    w->TruePeak->setChecked(false);
    w->ButtonCheck->click();
    waitfor(w);
    EXPECT_EQ(w->columncount(), before);
}

TEST_F(Album, shouldKeepTheRowsCheckedWhenStoppedAndMarkTheRestNotChecked) {
    // The first read of a track is held back until Stop: that row at least is not checked.
    auto gate = std::make_shared<Gate>();
    album::AlbumWindow* w = start(true, gatedsource(gate, 0));
    QTRY_VERIFY_WITH_TIMEOUT(gate->reached.load(), 60000);
    w->ButtonStop->click();
    gate->open = true;
    waitfor(w);
    const CliRun cli = runcli({"check", "--json", album.first, "--against", album.second});
    const auto lines = cli.lines();
    std::size_t done = 0, notchecked = 0;
    for (std::size_t i = 0; i < w->rowcount(); ++i) {
        const QString verdict = w->cell(i, w->verdictcolumn());
        if (verdict == "NOT CHECKED") {
            ++notchecked;
            EXPECT_TRUE(w->verdictcolour(i).isValid());
            EXPECT_EQ(w->cell(i, 3), "");
            continue;
        }
        ++done;
        // A row checked before Stop holds what the command line finds for it.
        EXPECT_EQ(verdict.toLower().toStdString(), json::parse(lines[i])["verdict"].get<std::string>()) << i;
    }
    EXPECT_EQ(done + notchecked, 4u);
    EXPECT_GE(notchecked, 1u) << "Stop came before the threads could check every track";
    EXPECT_TRUE(w->Summary->text().contains(QString::number(notchecked) + " not checked")) << w->Summary->text().toStdString();
    // No export of a part: the command line's records are of the whole album.
    EXPECT_FALSE(w->ButtonCsv->isEnabled());
    EXPECT_FALSE(w->ButtonJson->isEnabled());
    EXPECT_TRUE(w->csvtext().empty());
    // Checked again, the album is whole.
    w->ButtonCheck->click();
    waitfor(w);
    EXPECT_EQ(w->jsontext(), cli.out);
}

TEST_F(Album, shouldEndTheTrackInFlightAtStopOrCloseAndLeaveItsRowNotChecked) {
    // One track whose check is held back half way through its first read while Stop comes (or
    // the window closes).
    const std::string folder = dir.file("long");
    std::filesystem::create_directories(folder);
    wavgen::writeconstant(folder + "/01 Long.wav", 5 * 60 * 44100, {1000, -1000});
    mainwindow()->Album1->trigger();
    album::AlbumWindow* w = mainwindow()->albumwindow();
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "stopped");
        auto gate = std::make_shared<Gate>();
        w->opensource = gatedsource(gate, 20 << 20);
        if (close) w->show();
        dialogs.files.push_back(QString::fromStdString(folder));
        w->ButtonFolder->click();
        QTRY_VERIFY_WITH_TIMEOUT(gate->reached.load(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(w->cell(0, w->verdictcolumn()) == "checking", 10000);  // the row as the window shows it
        if (close) w->close();
        else w->ButtonStop->click();
        gate->open = true;
        waitfor(w);
        EXPECT_EQ(w->cell(0, w->verdictcolumn()), "NOT CHECKED");
        // No figure of part of the track.
        for (int c = 2; c < w->verdictcolumn(); ++c) EXPECT_EQ(w->cell(0, c), "") << c;
        EXPECT_LT(w->ProgressBar1->value(), 1000);
        EXPECT_TRUE(w->Summary->text().contains("1 not checked")) << w->Summary->text().toStdString();
        EXPECT_FALSE(w->ButtonCsv->isEnabled());
    }
    w->opensource = nullptr;
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Album, shouldOpenARowInTheMainWindowAsOpenDoesWithItsPairSetUp) {
    album::AlbumWindow* w = start(true);
    waitfor(w);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->Table->setFocus();
    w->Table->selectRow(1);  // 02 Pair.wav
    QTest::keyClick(w->Table, Qt::Key_Return);
    EXPECT_EQ(mainwindow()->filename, QFileInfo(QString::fromStdString(album.first + "/02 Pair.wav")).absoluteFilePath());
    EXPECT_TRUE(mainwindow()->Histogram1->isEnabled());
    EXPECT_TRUE(mainwindow()->DifferenceList1->isEnabled()) << "the pair is set up for the difference list";
    EXPECT_EQ(mainwindow()->comparisonviewer()->filename2, QString::fromStdString(album.second + "/02 Pair.wav"));
    EXPECT_TRUE(dialogs.shown.empty());

    // The refused track: the boxes Open shows, and the current file stays.
    w->Table->selectRow(2);
    QTest::keyClick(w->Table, Qt::Key_Enter);
    ASSERT_FALSE(shown("message").empty());
    for (const QString& box : shown("message"))
        EXPECT_TRUE(box.contains("This file holds 48000 samples per second")) << box.toStdString();
    EXPECT_FALSE(mainwindow()->Histogram1->isEnabled());
}

TEST_F(Album, shouldMoveThroughItsControlsWithTabAndAnswerItsAccessKeys) {
    album::AlbumWindow* w = start(false);
    waitfor(w);
    std::vector<QChar> keys = accesskeys(w);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->ButtonFolder->setFocus();
    // Stop is greyed once the check has ended and Tab passes it.
    const std::vector<QWidget*> expected{w->ButtonFiles,    w->SubFolders,        w->Loudness,      w->ButtonSecondFolder,
                                         w->ButtonSecondFiles, w->ButtonNoSecond, w->TruePeak,      w->ButtonResponse,
                                         w->ButtonLog,      w->ButtonNoVerify,    w->ButtonCheck,   w->Table,
                                         w->ButtonOpen,     w->ButtonCopy,        w->ButtonCsv,
                                         w->ButtonJson};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // Alt+R goes to the table; Alt+U ticks Sub-folders; Alt+C checks again (a button's access
    // key presses it as a click does, and lets it go a moment later).
    QTest::keyClick(w, Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), w->Table);
    QTest::keyClick(w, Qt::Key_U, Qt::AltModifier);
    QTRY_VERIFY(w->SubFolders->isChecked());
    bool started = false;
    QObject::connect(w->ButtonCheck, &QPushButton::clicked, [&] { started = true; });
    QTest::keyClick(w, Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(started);
    waitfor(w);
    // Alt+O opens the current row in the main window.
    w->Table->selectRow(0);
    QTest::keyClick(w, Qt::Key_O, Qt::AltModifier);
    QTRY_VERIFY(mainwindow()->filename.endsWith("01 Clipped.wav"));
    // Closing while a check runs asks nothing and stops it.
    w->ButtonCheck->click();
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
    waitfor(w);
}

TEST_F(Album, shouldCheckAFolderDroppedOnTheMainWindow) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(album.first))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mainwindow(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mainwindow(), &dropped);
    QCoreApplication::processEvents();
    album::AlbumWindow* w = mainwindow()->albumwindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    waitfor(w);
    EXPECT_EQ(w->rowcount(), 3u);
    EXPECT_EQ(w->jsontext(), runcli({"check", "--json", album.first}).out);
}

TEST_F(Album, shouldCheckTheTracksACueSheetNamesAndSayWhyASheetCannotBeRead) {
    {
        std::ofstream cue(album.first + "/album.cue");
        cue << "FILE \"01 Clipped.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
               "FILE \"02 Pair.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
        std::ofstream bad(dir.file("bad.cue"));
        bad << "FILE \"x.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:99:00\n";
    }
    mainwindow()->openfileorfolder(QString::fromStdString(album.first + "/album.cue"));
    album::AlbumWindow* w = mainwindow()->albumwindow();
    ASSERT_NE(w, nullptr);
    waitfor(w);
    ASSERT_EQ(w->rowcount(), 2u);
    // Each of the sheet's tracks is a row, as the command line checks the sheet.
    EXPECT_EQ(w->jsontext(), runcli({"check", "--json", album.first + "/album.cue"}).out);
    EXPECT_EQ(w->csvtext(), runcli({"check", "--csv", album.first + "/album.cue"}).out);

    dialogs.filelists.push_back({QString::fromStdString(dir.file("bad.cue"))});
    w->ButtonFiles->click();
    ASSERT_EQ(shown("error").size(), 1u);
    EXPECT_TRUE(shown("error")[0].contains("bad.cue, line 3")) << shown("error")[0].toStdString();
    EXPECT_EQ(w->rowcount(), 2u) << "the album checked stays";
}

TEST_F(Album, shouldListTheTracksOfACueImageAndOpenOneAsItsFramesOfTheImage) {
    // An image of two tracks behind a hidden one, each track's first frame sound.
    const std::vector<ondulo::FrameIndex> lengths{588 * 150, 588 * 220 + 77};
    std::vector<ondulo::TStereoFrame> image, track2;
    for (std::size_t t = 0; t < 3; ++t) {
        wavgen::MusicOptions o;
        o.frames = t == 0 ? 588 * 10 : lengths[t - 1];
        o.seed = static_cast<std::uint32_t>(t + 7);
        o.loudness = t == 2 ? 1.3 : 0.4;
        o.clipat = t == 2 ? 30000 : 0;
        std::vector<ondulo::TStereoFrame> frames = wavgen::music(o);
        frames[0] = {5, -5};
        if (t == 2) track2 = frames;
        image.insert(image.end(), frames.begin(), frames.end());
    }
    wavgen::writeflac(dir.file("image.flac"), image);
    std::ofstream(dir.file("disc.cue")) << "FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
                                           "    INDEX 01 00:00:10\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:02:10\n";
    mainwindow()->openfileorfolder(QString::fromStdString(dir.file("disc.cue")));
    album::AlbumWindow* w = mainwindow()->albumwindow();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Model->rowCount(), 2);
    EXPECT_EQ(w->cell(0, 0), "01 - One");
    EXPECT_EQ(w->cell(1, 0), "02 - Two");
    waitfor(w);
    EXPECT_EQ(w->jsontext(), runcli({"check", "--json", dir.file("disc.cue")}).out);

    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->Table->setFocus();
    for (int at = 0; at < 2; ++at)
        if (rowshown(w, at) == 1) w->Table->selectRow(at);
    QTest::keyClick(w->Table, Qt::Key_Return);
    EXPECT_TRUE(dialogs.shown.empty());
    ASSERT_TRUE(mainwindow()->track);
    EXPECT_EQ(mainwindow()->track->declaredframes(), lengths[1]);
    EXPECT_TRUE(mainwindow()->windowTitle().contains("image.flac, track 2")) << mainwindow()->windowTitle().toStdString();
    EXPECT_TRUE(mainwindow()->Histogram1->isEnabled());

    // The histogram of the track: the counts of its frames, counted here by a plain loop
    // after the silent lead-in.
    mainwindow()->calchistogram();
    ondulo::LevelCounts left{}, right{};
    std::size_t k = 0;
    while (k < track2.size() && track2[k].left == 0 && track2[k].right == 0) ++k;
    for (; k < track2.size(); ++k) {
        ++left[static_cast<std::size_t>(ondulo::levelindex(track2[k].left))];
        ++right[static_cast<std::size_t>(ondulo::levelindex(track2[k].right))];
    }
    EXPECT_TRUE(mainwindow()->track->left() == left);
    EXPECT_TRUE(mainwindow()->track->right() == right);
    EXPECT_GT(left[static_cast<std::size_t>(ondulo::levelindex(30000))], 0) << "the clipped track, not another part of the image";

    // A second rip as a CUE sheet too: the row opens with its partner's range set up as the pair.
    wavgen::writecdwav(dir.file("other.wav"), image);
    std::ofstream(dir.file("other.cue")) << "FILE \"other.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:10\n"
                                            "  TRACK 02 AUDIO\n    INDEX 01 00:02:10\n";
    dialogs.filelists.push_back({QString::fromStdString(dir.file("other.cue"))});
    w->ButtonSecondFiles->click();
    waitfor(w);
    EXPECT_EQ(w->jsontext(), runcli({"check", "--json", dir.file("disc.cue"), "--against", dir.file("other.cue")}).out);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->Table->setFocus();
    for (int at = 0; at < 2; ++at)
        if (rowshown(w, at) == 1) w->Table->selectRow(at);
    QTest::keyClick(w->Table, Qt::Key_Return);
    EXPECT_TRUE(mainwindow()->DifferenceList1->isEnabled()) << "the pair is set up for the difference list";
    EXPECT_EQ(mainwindow()->comparisonviewer()->filename2, QString::fromStdString(dir.file("other.wav") + ", track 2"));
}

// Two tracks as a disc, a response that knows track 1 only and a log with both tracks' CRCs:
// the Verified column says it in words and colours, and the export is check's.
TEST_F(Album, shouldVerifyTheTracksAgainstAResponseAndALogChosenInItsSetup) {
    const std::string folder = dir.file("disc");
    std::filesystem::create_directory(folder);
    std::vector<std::vector<wavgen::TStereoFrame>> tracks{wavgen::music({588 * 10, 4, 0.35, 0, 0}),
                                                          wavgen::music({588 * 10, 5, 0.35, 0, 0})};
    std::vector<unsigned char> response{2};
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) response.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // By hand: tracks at 150 and 160, lead-out 170: ID 1 = 0 + 10 + 20, ID 2 = 1 + 10 x 2 + 20 x 3,
    // freedb digit sums 2 + 2, 0 seconds, 2 tracks.
    put32(30);
    put32(81);
    put32(0x04000002);
    std::ofstream log(dir.file("rip.log"));
    log << "Used drive  : DRIVE X   Adapter: 0  ID: 0\n\n";
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string path = folder + "/0" + std::to_string(k + 1) + ".wav";
        wavgen::writecdwav(path, tracks[k]);
        std::uint32_t v2 = 0;  // the plain loop, the first track's first and the last one's last frames left out
        const std::uint64_t n = tracks[k].size();
        for (std::uint64_t i = 1; i <= n; ++i) {
            if ((k == 0 && i < 2940) || (k == 1 && i + 2940 > n)) continue;
            const auto& f = tracks[k][i - 1];
            const std::uint64_t p =
                i * (static_cast<std::uint16_t>(f.left) | std::uint32_t{static_cast<std::uint16_t>(f.right)} << 16);
            v2 += static_cast<std::uint32_t>(p) + static_cast<std::uint32_t>(p >> 32);
        }
        response.push_back(6);
        put32(k == 0 ? v2 : v2 + 1);
        put32(0);
        const auto bytes = wavgen::framebytes(tracks[k]);
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));
        log << "Track  " << k + 1 << "\n     Copy CRC " << crc << "\n\n";
    }
    log.close();
    wavgen::writebytes(dir.file("dBAR.bin"), response);

    mainwindow()->Album1->trigger();
    album::AlbumWindow* w = mainwindow()->albumwindow();
    ASSERT_NE(w, nullptr);
    dialogs.filelists.push_back({QString::fromStdString(dir.file("dBAR.bin"))});
    w->ButtonResponse->click();
    dialogs.filelists.push_back({QString::fromStdString(dir.file("rip.log"))});
    w->ButtonLog->click();
    dialogs.files.push_back(QString::fromStdString(folder));
    w->ButtonFolder->click();
    waitfor(w);
    ASSERT_EQ(w->rowcount(), 2u);
    ASSERT_GE(w->verifiedcolumn(), 0);
    EXPECT_EQ(w->header(w->verifiedcolumn()), "Verified");
    EXPECT_EQ(w->cell(0, w->verifiedcolumn()), "accurate");
    EXPECT_EQ(w->cell(1, w->verifiedcolumn()), "NOT FOUND");
    EXPECT_TRUE(w->verifiedcolour(0).isValid());
    EXPECT_TRUE(w->verifiedcolour(1).isValid());
    EXPECT_NE(w->verifiedcolour(0), w->verifiedcolour(1));
    EXPECT_TRUE(w->verifiedtip(1).contains("not in the database; matches the log")) << w->verifiedtip(1).toStdString();
    EXPECT_TRUE(w->Summary->text().contains("verified: 1 accurate, 1 match the log")) << w->Summary->text().toStdString();
    const std::vector<std::string> options{folder, "--accuraterip", dir.file("dBAR.bin"), "--log", dir.file("rip.log")};
    std::vector<std::string> jsonargs{"check", "--json"}, csvargs{"check", "--csv"};
    jsonargs.insert(jsonargs.end(), options.begin(), options.end());
    csvargs.insert(csvargs.end(), options.begin(), options.end());
    EXPECT_EQ(w->jsontext(), runcli(jsonargs).out);
    EXPECT_EQ(w->csvtext(), runcli(csvargs).out);

    // Without a verification the column goes.
    w->ButtonNoVerify->click();
    waitfor(w);
    EXPECT_EQ(w->verifiedcolumn(), -1);
    EXPECT_EQ(w->header(w->verdictcolumn()), "Verdict");
}

// A response for another disc is not used, and the window says so under the counts for as long
// as the rows show, not only until the first track is done.
TEST_F(Album, shouldKeepSayingWhyAResponseForAnotherDiscIsNotUsed) {
    const std::string folder = dir.file("disc");
    std::filesystem::create_directory(folder);
    wavgen::writecdwav(folder + "/01.wav", wavgen::music({588 * 10, 4, 0.35, 0, 0}));
    wavgen::writecdwav(folder + "/02.wav", wavgen::music({588 * 10, 5, 0.35, 0, 0}));
    // A disc of three tracks: not the two in the folder.
    std::vector<unsigned char> response{3};
    for (int word = 0; word < 3; ++word)
        for (int i = 0; i < 4; ++i) response.push_back(static_cast<unsigned char>(0x11 * (word + 1)));
    for (int track = 0; track < 3; ++track) response.insert(response.end(), 9, 0);
    wavgen::writebytes(dir.file("other.bin"), response);

    mainwindow()->Album1->trigger();
    album::AlbumWindow* w = mainwindow()->albumwindow();
    ASSERT_NE(w, nullptr);
    dialogs.filelists.push_back({QString::fromStdString(dir.file("other.bin"))});
    w->ButtonResponse->click();
    dialogs.files.push_back(QString::fromStdString(folder));
    w->ButtonFolder->click();
    waitfor(w);
    ASSERT_EQ(w->rowcount(), 2u);
    EXPECT_EQ(w->verifiedcolumn(), -1);
    const QString summary = w->Summary->text();
    EXPECT_TRUE(summary.startsWith("2 tracks, 0:00.3: 2 ok")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Not verified: ")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("the response is for disc 003-")) << summary.toStdString();

    // The next response or log is looked for beside the album's tracks.
    w->ButtonLog->click();
    EXPECT_EQ(QFileInfo(dialogs.lastinitialdir).canonicalFilePath(), QFileInfo(QString::fromStdString(folder)).canonicalFilePath());
}

}  // namespace
