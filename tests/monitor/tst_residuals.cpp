#include "ResidualParser.h"

#include <QFile>
#include <QtTest>

#include <map>

// The residuals a parser found, one line per quantity in the order the
// quantities came: "name: iteration=value ...".
static QString rendered(ResidualParser &parser)
{
    std::map<int, QStringList> series;
    for (const ResidualPoint &point : parser.takePoints())
        series[point.quantity] << QString::number(point.iteration, 'g', 6) + QLatin1Char('=')
                                      + QString::number(point.value, 'g', 6);
    QStringList lines;
    for (const auto &[quantity, points] : series)
        lines << parser.quantities().at(quantity) + QLatin1String(": ") + points.join(QLatin1Char(' '));
    return lines.join(QLatin1Char('\n'));
}

class TestResiduals : public QObject
{
    Q_OBJECT

private slots:
    void logShapes_data();
    void logShapes();
    void lines_data();
    void lines();
    void clearStartsOver();
    void pointsKnowTheirLine();
    void linesWorthAMark_data();
    void linesWorthAMark();
    void monitorsAreToldApart_data();
    void monitorsAreToldApart();
};

void TestResiduals::logShapes_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QString>("expected");

    const QString table = QStringLiteral("mass: 1=1 2=0.5 3=0.25 4=0.125 5=0.0625 6=0.03125\n"
                                         "u-momentum: 1=0.032 2=0.016 3=nan 4=0.004 5=0.002 6=0.001\n"
                                         "energy: 1=0.00041 2=0.000205 3=0.0001025 4=5.125e-05 5=2.5625e-05 6=1.2813e-05");
    const QString pairs = QStringLiteral("p: 1=0.1 2=0.05 3=0.025 4=0.0125\n"
                                         "U: 1=0.04 2=0.02 3=nan 4=0.005\n"
                                         "k: 1=0.002 2=0.001 3=0.0005 4=0.00025");
    const QString blocks = QStringLiteral("Ux: 1=1 2=0.25\n"
                                          "Uy: 1=0.5 2=nan\n"
                                          "p: 1=0.8 2=0.4");
    // Pieces of odd sizes split lines, numbers and names anywhere, as polls do.
    for (int piece : {0, 1, 7, 61}) {
        QTest::addRow("table, pieces of %d", piece) << "table.log" << piece << table;
        QTest::addRow("pairs, pieces of %d", piece) << "pairs.log" << piece << pairs;
        QTest::addRow("blocks, pieces of %d", piece) << "blocks.log" << piece << blocks;
    }
}

void TestResiduals::logShapes()
{
    QFETCH(QString, fixture);
    QFETCH(int, piece);
    QFETCH(QString, expected);

    QFile file(QStringLiteral(FIXTURES_DIR "/") + fixture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    ResidualParser parser;
    const qsizetype step = piece > 0 ? piece : log.size();
    for (qsizetype at = 0; at < log.size(); at += step)
        parser.feed(log.constData() + at, qMin(step, log.size() - at));
    QCOMPARE(rendered(parser), expected);
}

void TestResiduals::lines_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("expected");

    QTest::newRow("rows without a header") << QByteArray("1 0.5 0.25\n2 0.1 0.05\n") << QString();
    QTest::newRow("a text line does not name the columns after it")
        << QByteArray("iter a b\nReading the mesh now\n1 0.5 0.25\n") << QString();
    QTest::newRow("a header stays through other lines")
        << QByteArray("iter a b\n1 0.5 0.25\nbackflow at 3 faces\n2 0.1 0.05\n")
        << QStringLiteral("a: 1=0.5 2=0.1\nb: 1=0.25 2=0.05");
    QTest::newRow("a time of day ends a row's values")
        << QByteArray("iter a b time/iter\n7 0.5 0:00:03 0.25 12\n") << QStringLiteral("a: 7=0.5");
    QTest::newRow("a last line without a break waits")
        << QByteArray("Iter 1 a = 0.5\nIter 2 a = 0.25") << QStringLiteral("a: 1=0.5");
    QTest::newRow("separators with and without blanks, signs, a runtime's NaN")
        << QByteArray("Iteration: 3, a=+1.5e-3; b :2.5d-3 c = 1.#QNAN d = -1.#IND e = 4D-1\n")
        << QStringLiteral("a: 3=0.0015\nb: 3=0.0025\nc: 3=nan\nd: 3=nan\ne: 3=0.4");
    QTest::newRow("words where numbers belong end the pairs")
        << QByteArray("Iter 5 a = 0.5 b = fast c = 0.25\n") << QStringLiteral("a: 5=0.5");
    QTest::newRow("a marker with no number is no marker")
        << QByteArray("Time step continuity errors : sum local = 0.0012\nTime = 4\nsolve p residual = 0.5\n")
        << QStringLiteral("solve: 4=0.5");
    QTest::newRow("residual lines outside a block are ignored")
        << QByteArray("Solving for Ux, Initial residual = 0.5\n") << QString();
    QTest::newRow("only the first residual of a quantity in a block")
        << QByteArray("Time = 0.5\nSolving for p, Initial residual = 0.3\nSolving for p, Initial residual = 0.01\n"
                      "Time = 1\nSolving for p, Initial residual = 0.2\n")
        << QStringLiteral("p: 0.5=0.3 1=0.2");
    QTest::newRow("a line over the limit is skipped, the next one read")
        << QByteArray("Iter 1 a = 0.5 b = ") + QByteArray(int(ResidualParser::MaxLineBytes), '1')
               + QByteArray("\nIter 2 a = 0.25\n")
        << QStringLiteral("a: 2=0.25");
    QTest::newRow("zero bytes of Latin-1 text and high bytes are no names")
        << QByteArray("Iter 1 \xe9t\xe9 = 0.5 a = 0.25\n") << QString();
}

void TestResiduals::lines()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, expected);
    ResidualParser parser;
    parser.feed(log.constData(), log.size());
    QCOMPARE(rendered(parser), expected);
}

// Fed in pieces of every size, with gaps between them (the pane's breaks
// between polls), each point tells where its line starts in the caller's text.
void TestResiduals::pointsKnowTheirLine()
{
    const QByteArray log("iter a b\n1 0.5 0.25\nIter 2 a = 0.4\nTime = 3\nSolving for a, Initial residual = 0.3\n");
    for (int piece = 1; piece <= log.size(); ++piece) {
        ResidualParser parser;
        std::vector<qint64> lineStarts; // in a text where a gap of one byte follows each piece
        qint64 at = 0;
        for (qsizetype from = 0; from < log.size(); from += piece) {
            const qsizetype size = std::min<qsizetype>(piece, log.size() - from);
            for (qsizetype i = from; i < from + size; ++i) {
                if (i == 0 || log[i - 1] == '\n')
                    lineStarts.push_back(at + (i - from));
            }
            parser.feed(log.constData() + from, size, at);
            at += size + 1;
        }
        std::vector<qint64> lines;
        for (const ResidualPoint &point : parser.takePoints())
            lines.push_back(point.line);
        // Row 1 (two points), the Iter line, the Solving line.
        QCOMPARE(lines, std::vector<qint64>({lineStarts[1], lineStarts[1], lineStarts[2], lineStarts[4]}));
    }
}

void TestResiduals::linesWorthAMark_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("marks"); // kind@points before it, in order

    QTest::newRow("a warning") << QByteArray("Iter 1 p = 0.5\nWarning: skewed cells\nIter 2 p = 0.4\n") << "W@1";
    QTest::newRow("errors of several forms") << QByteArray("*** ERROR in solver\nIter 1 p = 0.5\nlinear solver error: diverged\n")
                                             << "E@0 E@1";
    QTest::newRow("words that only contain them") << QByteArray("time step continuity errors : sum local = 1e-05\n"
                                                                "warnings: 0\nerrorless\nIter 1 p = 0.5\n")
                                                  << "";
    QTest::newRow("a residual line with the word is a residual line")
        << QByteArray("Iter 1 p = 0.5 error = 0.1\n") << "";
    QTest::newRow("NaN, once per line") << QByteArray("iter a b\n1 nan inf\n2 0.5 0.25\n") << "N@1";
    QTest::newRow("NaN in a block") << QByteArray("Time = 1\nSolving for p, Initial residual = nan\n") << "N@1";
}

// The lines a mark on the plot points to, and the points they come after.
void TestResiduals::linesWorthAMark()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, marks);
    ResidualParser parser;
    parser.feed(log.constData(), log.size(), 0);
    parser.takePoints();
    QStringList found;
    for (const LogMark &mark : parser.takeMarks()) {
        found << QStringLiteral("%1@%2")
                     .arg(QLatin1String(mark.kind == LogMark::Warning ? "W" : mark.kind == LogMark::Error ? "E" : "N"))
                     .arg(mark.afterPoints);
        QVERIFY(mark.line == 0 || log[mark.line - 1] == '\n'); // a line's start
    }
    QCOMPARE(found.join(QLatin1Char(' ')), marks);
}

void TestResiduals::clearStartsOver()
{
    ResidualParser parser;
    const QByteArray first("iter a\n1 0.5\nIter 3 b = 0.25\n2 0.");
    parser.feed(first.constData(), first.size());
    QCOMPARE(parser.quantities(), QStringList({"a", "b"}));
    parser.clear();
    QVERIFY(parser.quantities().isEmpty());
    QVERIFY(!parser.hasNewPoints());
    // Neither the old header nor the cut-off line carries over.
    const QByteArray second("125\n4 0.5\nIter 5 c = 0.1\n");
    parser.feed(second.constData(), second.size());
    QCOMPARE(rendered(parser), QStringLiteral("c: 5=0.1"));

    // More quantities than a plot can tell apart: the first ones are kept.
    QByteArray many("Iter 1");
    for (int i = 0; i < ResidualParser::MaxQuantities + 10; ++i)
        many += " q" + QByteArray::number(i) + " = 0.5";
    many += '\n';
    parser.clear();
    parser.feed(many.constData(), many.size());
    QCOMPARE(parser.quantities().size(), ResidualParser::MaxQuantities);
    QCOMPARE(parser.takePoints().size(), std::size_t(ResidualParser::MaxQuantities));

    // The same as a table of 80 columns: its first 64 are read.
    QByteArray header("iter"), row("1");
    for (int i = 0; i < 80; ++i) {
        header += " q" + QByteArray::number(i);
        row += " 0.5";
    }
    const QByteArray table = header + '\n' + row + '\n';
    parser.clear();
    parser.feed(table.constData(), table.size());
    QCOMPARE(parser.quantities().size(), 64);
    QCOMPARE(parser.quantities().constLast(), QStringLiteral("q63"));
    QCOMPARE(parser.takePoints().size(), std::size_t(64));
}

void TestResiduals::monitorsAreToldApart_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("monitors");
    QTest::addColumn<QString>("values");

    QTest::newRow("coefficients among residuals on a line")
        << QByteArray("Iter 1 p = 1e-3 Cl = 0.342 Cd: 0.0123 CMx = 0.01 cont = 1e-2 co2 = 1e-4\n") << "Cl Cd CMx"
        << "p: 1=0.001\nCl: 1=0.342\nCd: 1=0.0123\nCMx: 1=0.01\ncont: 1=0.01\nco2: 1=0.0001";
    QTest::newRow("names of forces and flows; qualifiers after the stem")
        << QByteArray("iter mass x-momentum Cl_wing Cd-total liftForce massFlow momentZ energy\n1 1 0.1 0.3 0.02 120 0.5 7 1e-3\n")
        << "Cl_wing Cd-total liftForce massFlow momentZ"
        << "mass: 1=1\nx-momentum: 1=0.1\nCl_wing: 1=0.3\nCd-total: 1=0.02\nliftForce: 1=120\nmassFlow: 1=0.5\nmomentZ: 1=7\nenergy: 1=0.001";
    QTest::newRow("a column that goes negative")
        << QByteArray("iter a b\n1 0.5 0.1\n2 0.4 -0.2\n") << "b" << "a: 1=0.5 2=0.4\nb: 1=0.1 2=-0.2";
    QTest::newRow("name = value lines inside a block, the first of each")
        << QByteArray("Time = 1\nSolving for p, Initial residual = 0.1\nqIn = 3.5\nlevel: 2.5, tilt = -0.1\n"
                      "qIn = 9\ndeltaT = 0.001 s\nExecutionTime = 0.5 s  ClockTime = 1 s\nTime = 2\nqIn = 3.4\n")
        << "qIn level tilt" << "p: 1=0.1\nqIn: 1=3.5 2=3.4\nlevel: 1=2.5\ntilt: 1=-0.1";
    QTest::newRow("name = value lines outside a block are not read")
        << QByteArray("qIn = 3.5\nIter 1 p = 0.5\n") << "" << "p: 1=0.5";
}

// Values watched beside the residuals are recognised by name, by sign and by
// the shape of their line; every value is still read.
void TestResiduals::monitorsAreToldApart()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, monitors);
    QFETCH(QString, values);
    ResidualParser parser;
    parser.feed(log.constData(), log.size());
    QStringList found;
    for (int i = 0; i < parser.quantities().size(); ++i)
        if (parser.isMonitor(i))
            found << parser.quantities().at(i);
    QCOMPARE(found.join(QLatin1Char(' ')), monitors);
    QCOMPARE(rendered(parser), values);
}

QTEST_APPLESS_MAIN(TestResiduals)
#include "tst_residuals.moc"
