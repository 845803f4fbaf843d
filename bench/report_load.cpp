// Times how long the report viewer's model takes to load a report of
// 100,000 lines (the file is generated in a temporary directory). Prints
// the median of several loads, cold and filtered.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSITEWARD_BENCH=ON
//   cmake --build build-bench --target report_load && build-bench/bench/report_load [lines]

#include "sync/models/report_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double MedianMs(const QString &file, int filter, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        TReportModel model;
        QElapsedTimer clock;
        clock.start();
        model.Load(file, filter);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.rpt"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    for (int i = 0; i < lines; ++i)
        out.write(QByteArray::number(i % 2) + ",上传文件,2026/12/13 10:00:00,2026/12/13 10:00:01,"
                  "/home/me/web/dir" + QByteArray::number(i % 97) + "/page" + QByteArray::number(i)
                  + ".htm,/www/dir/page.htm,226 Transfer complete.,\r\n");
    out.close();
    std::printf("report: %d lines, %.1f MB\n", lines, double(QFile(file).size()) / 1e6);
    std::printf("load, show all:       %.1f ms (median of 7)\n", MedianMs(file, 2, 7));
    std::printf("load, successes only: %.1f ms (median of 7)\n", MedianMs(file, 0, 7));
    return 0;
}
