#pragma once

// Timing helpers shared by the benchmarks: the engine side steps the same SQL
// and reads every value; program and engine run interleaved, both warm, and
// each figure is the min and median of several runs.
#include "db/Database.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlcipher/sqlite3.h>
#include <vector>

namespace nupia::bench {

struct Sql {
    QString text;
    QVariantList values;
};

// Steps every query and reads every value as any reader of the rows must.
inline void runEngine(db::Database& db, const std::vector<Sql>& queries)
{
    std::size_t bytes = 0;
    for (const Sql& q : queries) {
        db::Statement st(db.handle(), q.text);
        st.bindAll(q.values);
        while (st.step())
            for (int c = 0; c < st.columnCount(); ++c) {
                if (sqlite3_column_type(st.handle(), c) == SQLITE_TEXT) {
                    sqlite3_column_text(st.handle(), c);
                    bytes += std::size_t(sqlite3_column_bytes(st.handle(), c));
                } else {
                    bytes += std::size_t(sqlite3_column_int64(st.handle(), c) != 0);
                }
            }
    }
    if (bytes == 0)
        std::printf(" ");
}

inline double ms(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

struct Stats {
    double min, median;
};

inline Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

// Times gathered run by run, in ms.
struct Figures {
    std::vector<double> ms;
    void add(qint64 ns) { ms.push_back(ns / 1e6); }
    double min() const { return stats(ms).min; }
    double median() const { return stats(ms).median; }
};

struct Comparison {
    Stats program, engine;
    double ratio() const { return engine.median > 0 ? program.median / engine.median : 0; }
};

// Program and engine interleaved, the engine first in each round so that
// neither side always finds the pages the other has just read. A setup step
// runs before each program run and is not timed. Each side runs once untimed
// first, so that both are measured warm.
inline Comparison compare(int runs, const std::function<void()>& engine, const std::function<void()>& program,
                          const std::function<void()>& setup = {})
{
    engine();
    if (setup)
        setup();
    program();
    std::vector<double> p, e;
    for (int i = 0; i < runs; ++i) {
        e.push_back(ms(engine));
        if (setup)
            setup();
        p.push_back(ms(program));
    }
    return {stats(p), stats(e)};
}

inline void printHeader(const char* window)
{
    std::printf("\n## %s\n\n| operation | program min ms | program median ms | engine min ms | engine median ms | "
                "median ratio |\n|---|---|---|---|---|---|\n",
                window);
}

inline void printRow(const QString& name, const Comparison& c)
{
    const auto digits = [](double v) { return v < 10 ? 2 : 0; };
    std::printf("| %s | %.*f | %.*f | %.*f | %.*f | %.2f |\n", qPrintable(name), digits(c.program.min), c.program.min,
                digits(c.program.median), c.program.median, digits(c.engine.min), c.engine.min,
                digits(c.engine.median), c.engine.median, c.ratio());
    std::fflush(stdout);
}

// A field of /proc/self/status in KiB ("VmHWM:", "VmRSS:").
inline long statusKiB(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace nupia::bench
