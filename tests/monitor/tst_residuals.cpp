/*
 * Feeds solver logs to a ResidualParser, whole or cut into pieces, and compares what comes out
 * with expected text. The _data functions fill tables of rows, and the test of the same name runs
 * once per row with a parser of its own. A point names its quantity by an index into quantities(),
 * so points and names must be read from the same parser before it is cleared. Several tests turn
 * the points into one string through rendered(); the others check line positions, marks or the
 * kind of a quantity. Text after the last line break gives no points, so the logs here end their
 * lines.
 */
#include "ResidualParser.h"

#include <QFile>
#include <QtTest>

#include <map>

// The residuals a parser found, one line per quantity in the order the
// quantities came: "name: iteration=value ...".
static QString rendered(ResidualParser &parser)
{
    // The map sorts by quantity index, which gives the order the quantities came in; within a
    // quantity the points stay in the order the parser gave them, even if their iterations go
    // down.
    std::map<int, QStringList> series;
    // Six significant digits hide rounding in the last places. As text a NaN can be compared too:
    // it prints as "nan", while two NaN values are never equal.
    for (const ResidualPoint &point : parser.takePoints())
        series[point.quantity] << QString::number(point.iteration, 'g', 6) + QLatin1Char('=')
                                      + QString::number(point.value, 'g', 6);
    QStringList lines;
    // A quantity without points gets no line, as the map has no entry for it; check quantities()
    // itself where such names matter.
    for (const auto &[quantity, points] : series)
        lines << parser.quantities().at(quantity) + QLatin1String(": ") + points.join(QLatin1Char(' '));
    // Without points this is an empty string, which compares equal to the QString() that rows
    // expecting nothing use.
    return lines.join(QLatin1Char('\n'));
}

// Qt Test runs the private slots as tests in the order declared, except that a slot ending in
// _data is called before its namesake to fill its rows. A new table therefore needs exactly the
// test's name plus _data.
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

// Five logs with four piece sizes make 20 rows. A log's expected text is the same for its four
// sizes, because the result must not depend on where the text was cut.
void TestResiduals::logShapes_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QString>("expected");

    // The nan at iteration 3 is expected as a point like the others, and the column goes on at 4:
    // a bad value neither drops out nor ends its series.
    const QString table = QStringLiteral("mass: 1=1 2=0.5 3=0.25 4=0.125 5=0.0625 6=0.03125\n"
                                         "u-momentum: 1=0.032 2=0.016 3=nan 4=0.004 5=0.002 6=0.001\n"
                                         "energy: 1=0.00041 2=0.000205 3=0.0001025 4=5.125e-05 5=2.5625e-05 6=1.2813e-05");
    const QString pairs = QStringLiteral("p: 1=0.1 2=0.05 3=0.025 4=0.0125\n"
                                         "U: 1=0.04 2=0.02 3=nan 4=0.005\n"
                                         "k: 1=0.002 2=0.001 3=0.0005 4=0.00025");
    const QString blocks = QStringLiteral("Ux: 1=1 2=0.25\n"
                                          "Uy: 1=0.5 2=nan\n"
                                          "p: 1=0.8 2=0.4");
    // Steps marked "Time = 1s"; the force coefficients written after each
    // step are its (the ones before the first step are of the start, no step's).
    const QString openfoamSteady = QStringLiteral("Ux: 1=1 2=0.216536 3=0.105958\n"
                                                  "Uy: 1=1 2=0.456787 3=0.296136\n"
                                                  "Uz: 1=1 2=0.346345 3=0.190598\n"
                                                  "p: 1=1 2=0.263638 3=0.19884\n"
                                                  "omega: 1=0.0308186 2=0.0173427 3=0.0119977\n"
                                                  "k: 1=1 2=0.226201 3=0.108011\n"
                                                  "Cm: 1=-0.796039 2=-1.00624 3=-0.96874\n"
                                                  "Cd: 1=10.8457 2=6.78189 3=3.68172\n"
                                                  "Cl: 1=-2.5863 2=-1.58281 3=-0.777544\n"
                                                  "Cl(f): 1=-2.08919 2=-1.79765 3=-1.35751\n"
                                                  "Cl(r): 1=-0.497111 2=0.214831 3=0.579968");
    // Steps marked "Time = 1.19904e-05s"; the Courant number and deltaT
    // printed before a step's marker are that step's, the first one's too.
    const QString openfoamTransient = QStringLiteral("Courant mean: 1.19904e-05=2.4959e-05 2.63651e-05=0.00556202 4.35749e-05=0.00671063\n"
                                                     "Courant max: 1.19904e-05=0.0558109 2.63651e-05=0.70322 4.35749e-05=0.895178\n"
                                                     "deltaT: 1.19904e-05=1.19904e-05 2.63651e-05=1.43747e-05 4.35749e-05=1.72098e-05\n"
                                                     "MeshPhi: 1.19904e-05=1 2.63651e-05=1 4.35749e-05=1\n"
                                                     "pcorr: 1.19904e-05=1 2.63651e-05=1 4.35749e-05=1\n"
                                                     "Ux: 1.19904e-05=1 2.63651e-05=0.372356 4.35749e-05=0.108998\n"
                                                     "Uy: 1.19904e-05=1 2.63651e-05=0.996379 4.35749e-05=0.133916\n"
                                                     "Uz: 1.19904e-05=1 2.63651e-05=0.372335 4.35749e-05=0.103212\n"
                                                     "p: 1.19904e-05=1 2.63651e-05=0.0391572 4.35749e-05=0.619126\n"
                                                     "epsilon: 1.19904e-05=0.000496973 2.63651e-05=0.000600663 4.35749e-05=0.00238044\n"
                                                     "k: 1.19904e-05=1 2.63651e-05=0.0188074 4.35749e-05=0.00714682");
    // Pieces of odd sizes split lines, numbers and names anywhere, as polls do.
    for (int piece : {0, 1, 7, 61}) {
        // Size 0 stands for the whole log in one call; logShapes() turns it into the log's length.
        QTest::addRow("table, pieces of %d", piece) << "table.log" << piece << table;
        QTest::addRow("pairs, pieces of %d", piece) << "pairs.log" << piece << pairs;
        QTest::addRow("blocks, pieces of %d", piece) << "blocks.log" << piece << blocks;
        QTest::addRow("OpenFOAM 13 steady, pieces of %d", piece) << "openfoam13-simple.log" << piece << openfoamSteady;
        QTest::addRow("OpenFOAM 12 transient, pieces of %d", piece) << "openfoam12-pimple.log" << piece << openfoamTransient;
    }
}

void TestResiduals::logShapes()
{
    QFETCH(QString, fixture);
    QFETCH(int, piece);
    QFETCH(QString, expected);

    // FIXTURES_DIR has to be a string literal set by the build, since it is joined to the "/" at
    // compile time.
    QFile file(QStringLiteral(FIXTURES_DIR "/") + fixture);
    // A failed QVERIFY returns from the test, so a fixture that can't be opened is reported here
    // and not as a wrong result further down.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    ResidualParser parser;
    // For an empty file the step would be 0, but the loop below doesn't run then, so it can't
    // hang.
    const qsizetype step = piece > 0 ? piece : log.size();
    // The last piece may be shorter: 20 bytes in pieces of 7 are fed as 7, 7 and 6. Without the
    // qMin the parser would read past the end of the log.
    for (qsizetype at = 0; at < log.size(); at += step)
        parser.feed(log.constData() + at, qMin(step, log.size() - at));
    // Compared once after the last piece, so lines that were cut must have been joined again
    // inside the parser.
    QCOMPARE(rendered(parser), expected);
}

void TestResiduals::lines_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("expected");

    // Numbers alone have no names to be filed under, so nothing is expected.
    QTest::newRow("rows without a header") << QByteArray("1 0.5 0.25\n2 0.1 0.05\n") << QString();
    // The text stands between the header and its first row, and the row is then not read at all.
    // Compare "a header stays through other lines" below, where a row under the header came before
    // the other line.
    QTest::newRow("a text line does not name the columns after it")
        << QByteArray("iter a b\nReading the mesh now\n1 0.5 0.25\n") << QString();
    // A table, a pair line and a block in one log. A carriage return left on a line would end up
    // in the last name, b, or behind the last value.
    QTest::newRow("lines ended as on Windows, every shape")
        << QByteArray("iter a b\r\n1 0.5 0.25\r\nIter 2 c = 0.5\r\nTime = 3\r\nSolving for p, Initial residual = 0.5\r\n")
        << QStringLiteral("a: 1=0.5\nb: 1=0.25\nc: 2=0.5\np: 3=0.5");
    // Row 2 gives p no point and Ux still gets 0.2. If the empty field were dropped, 0.2 would
    // move to p and 0.02 to Ux. Row 3 does the same with a blank between the commas.
    QTest::newRow("an empty CSV field keeps the columns after it in place")
        << QByteArray("\"Iter\",\"p\",\"Ux\",\"k\"\n1,0.5,0.1,0.01\n2,,0.2,0.02\n3, ,0.3,0.03\n")
        << QStringLiteral("p: 1=0.5\nUx: 1=0.1 2=0.2 3=0.3\nk: 1=0.01 2=0.02 3=0.03");
    // The comma inside the quotes belongs to the name: split there, the header would have four
    // columns for the row's three values.
    QTest::newRow("quoted names with blanks and commas")
        << QByteArray("\"Iter\",\"residual p\",\"Pressure Drop, Pa\"\n1,0.5,101\n")
        << QStringLiteral("residual p: 1=0.5\nPressure Drop, Pa: 1=101");
    // OpenFOAM's residuals file: a header as a comment, N/A for what is not solved.
    QTest::newRow("a header as a comment, N/A for a value")
        << QByteArray("# Residuals\n# Time p Ux Uz k\n1 0.5 0.1 N/A 0.01\n# 2 0.5 0.1 0.2 0.3\n")
        << QStringLiteral("p: 1=0.5\nUx: 1=0.1\nk: 1=0.01");
    // The column's values are taken as powers of ten: -2 becomes 0.01 and -3 becomes 0.001. The
    // asterisks become inf, so the overflow still shows as a point.
    QTest::newRow("a residual named as its log; Fortran's asterisks for too large")
        << QByteArray("it log(res) mass\n1 -2 0.5\n2 -3 ********\n")
        << QStringLiteral("log(res): 1=0.01 2=0.001\nmass: 1=0.5 2=inf");
    // Five words followed by five numbers would fit as header and row by their count alone, so the
    // count must not be enough.
    QTest::newRow("a sentence names no columns")
        << QByteArray("Reading the mesh and fields.\n1 2 3 4 5\n") << QString();
    QTest::newRow("a header stays through other lines")
        << QByteArray("iter a b\n1 0.5 0.25\nbackflow at 3 faces\n2 0.1 0.05\n")
        << QStringLiteral("a: 1=0.5 2=0.1\nb: 1=0.25 2=0.05");
    // 0:00:03 stands where b's value would. Reading stops there, since the 0.25 and 12 after it
    // can no longer be matched to columns by their position.
    QTest::newRow("a time of day ends a row's values")
        << QByteArray("iter a b time/iter\n7 0.5 0:00:03 0.25 12\n") << QStringLiteral("a: 7=0.5");
    // The next piece could go on with more digits, turning 0.25 into 0.255, so the second line is
    // held back and only iteration 1 is given.
    QTest::newRow("a last line without a break waits")
        << QByteArray("Iter 1 a = 0.5\nIter 2 a = 0.25") << QStringLiteral("a: 1=0.5");
    // Fortran writes the exponent with d or D, so 2.5d-3 is 0.0025 and 4D-1 is 0.4. The two forms
    // with # are both expected as nan, whatever their sign.
    QTest::newRow("separators with and without blanks, signs, a runtime's NaN")
        << QByteArray("Iteration: 3, a=+1.5e-3; b :2.5d-3 c = 1.#QNAN d = -1.#IND e = 4D-1\n")
        << QStringLiteral("a: 3=0.0015\nb: 3=0.0025\nc: 3=nan\nd: 3=nan\ne: 3=0.4");
    // The pairs before the bad word are kept and those after it are not: c is missing although
    // 0.25 is a valid number.
    QTest::newRow("words where numbers belong end the pairs")
        << QByteArray("Iter 5 a = 0.5 b = fast c = 0.25\n") << QStringLiteral("a: 5=0.5");
    // The first line starts with "Time" but has no number after it, so it opens no step; "Time =
    // 4" does. The residual is filed under "solve", the first word of its line.
    QTest::newRow("a marker with no number is no marker")
        << QByteArray("Time step continuity errors : sum local = 0.0012\nTime = 4\nsolve p residual = 0.5\n")
        << QStringLiteral("solve: 4=0.5");
    // The unit is dropped and not converted: 1.5e-05ms counts as 1.5e-05. Steps also stay in the
    // order of the log, though 0.002 follows 1.
    QTest::newRow("a time with its unit, joined or apart, or none")
        << QByteArray("Time = 1s\nSolving for p, Initial residual = 0.5\nTime = 0.002 s\nSolving for p, Initial residual = 0.25\n"
                      "Time = 1.5e-05ms\nSolving for p, Initial residual = 0.2\nTime = 12\nSolving for p, Initial residual = 0.125\n")
        << QStringLiteral("p: 1=0.5 0.002=0.25 1.5e-05=0.2 12=0.125");
    // None of the three markers opens a step, so the residuals after them belong to none and the
    // result is empty.
    QTest::newRow("a word after a time, or a unit on another marker, is no unit")
        << QByteArray("Time = 5 steps\nSolving for p, Initial residual = 0.5\nIter = 3s\nSolving for p, Initial residual = 0.25\n"
                      "Time = 2sec\nSolving for p, Initial residual = 0.2\n")
        << QString();
    QTest::newRow("residual lines outside a block are ignored")
        << QByteArray("Solving for Ux, Initial residual = 0.5\n") << QString();
    // Both regions solve for h, so the region's name is added to keep two series apart. It holds
    // until the next region line: the residual 1e-05 goes to the heater, not to air.
    QTest::newRow("regions of a multi-region run apart")
        << QByteArray("Time = 1\nSolving for fluid region air\nSolving for h, Initial residual = 0.5\n"
                      "Solving for solid region heater\nDICPCG:  Solving for h, Initial residual = 1e-05\n"
                      "Time = 2\nSolving for fluid region air\nSolving for h, Initial residual = 0.25\n"
                      "Solving for solid region heater\nDICPCG:  Solving for h, Initial residual = 1e-04\n")
        << QStringLiteral("h (air): 1=0.5 2=0.25\nh (heater): 1=1e-05 2=0.0001");
    // In step 0.5 the 0.3 is kept and the later 0.01 is not. The next marker starts the count
    // afresh, so 0.2 is read for step 1.
    QTest::newRow("only the first residual of a quantity in a block")
        << QByteArray("Time = 0.5\nSolving for p, Initial residual = 0.3\nSolving for p, Initial residual = 0.01\n"
                      "Time = 1\nSolving for p, Initial residual = 0.2\n")
        << QStringLiteral("p: 0.5=0.3 1=0.2");
    // The value of b alone is as long as the limit, so the whole line goes, including a = 0.5
    // before it. The line break is still found, and reading goes on with iteration 2.
    QTest::newRow("a line over the limit is skipped, the next one read")
        << QByteArray("Iter 1 a = 0.5 b = ") + QByteArray(int(ResidualParser::MaxLineBytes), '1')
               + QByteArray("\nIter 2 a = 0.25\n")
        << QStringLiteral("a: 2=0.25");
    // The byte 0xe9 can't be part of a name, and the pairs end there: a = 0.25 further on is not
    // read either.
    QTest::newRow("zero bytes of Latin-1 text and high bytes are no names")
        << QByteArray("Iter 1 \xe9t\xe9 = 0.5 a = 0.25\n") << QString();
}

// Each log goes in with a single call, so a failure here is about reading a line and not about
// joining pieces.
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
    // Counted from 0, the lines are the header, the row, the Iter line, the Time marker and the
    // Solving line; 1, 2 and 4 give points.
    const QByteArray log("iter a b\n1 0.5 0.25\nIter 2 a = 0.4\nTime = 3\nSolving for a, Initial residual = 0.3\n");
    // From single bytes up to the whole log in one piece, so that a cut falls at every place in
    // the text at least once.
    for (int piece = 1; piece <= log.size(); ++piece) {
        ResidualParser parser;
        std::vector<qint64> lineStarts; // in a text where a gap of one byte follows each piece
        qint64 at = 0;
        // Follows two positions: "from" in the log and "at" in the caller's text, which runs ahead
        // by one byte for each piece already fed.
        for (qsizetype from = 0; from < log.size(); from += piece) {
            const qsizetype size = std::min<qsizetype>(piece, log.size() - from);
            // The row starts at byte 9 of the log. In pieces of 4 it lies in the third piece,
            // which begins at byte 8 and at position 10, so its line starts at 10 + 1 = 11.
            for (qsizetype i = from; i < from + size; ++i) {
                // Looks back in the whole log and not in the piece, because the line break may
                // have been the last byte of the piece before.
                if (i == 0 || log[i - 1] == '\n')
                    lineStarts.push_back(at + (i - from));
            }
            // The third argument is the position of the piece's first byte. The parser can't get
            // it by adding up sizes, since the gaps are never fed to it.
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

    // The warning comes after one point, hence W@1.
    QTest::newRow("a warning") << QByteArray("Iter 1 p = 0.5\nWarning: skewed cells\nIter 2 p = 0.4\n") << "W@1";
    // The word counts anywhere in a line, at its start behind asterisks or in the middle. The
    // first error precedes every point and gets 0, the second follows one.
    QTest::newRow("errors of several forms") << QByteArray("*** ERROR in solver\nIter 1 p = 0.5\nlinear solver error: diverged\n")
                                             << "E@0 E@1";
    QTest::newRow("words that only contain them") << QByteArray("time step continuity errors : sum local = 1e-05\n"
                                                                "warnings: 0\nerrorless\nIter 1 p = 0.5\n")
                                                  << "";
    // "terrors" contains the word but isn't it. The search has to go on past such a hit to find
    // the whole word later in the line.
    QTest::newRow("the word after one that only contains it, in any case")
        << QByteArray("terrors, then an eRRor\nforewarnings, then WARNING\n") << "E@0 W@0";
    // The pairs are read first, so "error" is a quantity's name here and the line gets no mark.
    QTest::newRow("a residual line with the word is a residual line")
        << QByteArray("Iter 1 p = 0.5 error = 0.1\n") << "";
    // The row holds a nan and an inf but gets one mark. Its count of 1 takes in the nan point
    // itself, as in the block below, where the nan is the only point.
    QTest::newRow("NaN, once per line") << QByteArray("iter a b\n1 nan inf\n2 0.5 0.25\n") << "N@1";
    QTest::newRow("NaN in a block") << QByteArray("Time = 1\nSolving for p, Initial residual = nan\n") << "N@1";
}

// The lines a mark on the plot points to, and the points they come after.
void TestResiduals::linesWorthAMark()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, marks);
    ResidualParser parser;
    // Starting at position 0 makes a mark's line an index into log, which the check in the loop
    // relies on.
    parser.feed(log.constData(), log.size(), 0);
    // The points are taken before the marks on purpose of the check: a mark's count must still be
    // right when the points it refers to have been fetched.
    parser.takePoints();
    QStringList found;
    for (const LogMark &mark : parser.takeMarks()) {
        found << QStringLiteral("%1@%2")
                     .arg(QLatin1String(mark.kind == LogMark::Warning ? "W" : mark.kind == LogMark::Error ? "E" : "N"))
                     .arg(mark.afterPoints);
        // The test for 0 comes first because the first line has no byte before it to look at.
        QVERIFY(mark.line == 0 || log[mark.line - 1] == '\n'); // a line's start
    }
    QCOMPARE(found.join(QLatin1Char(' ')), marks);
}

void TestResiduals::clearStartsOver()
{
    ResidualParser parser;
    // Leaves as much as possible behind for clear(): a header in force, points not fetched, and a
    // row cut off in the middle of a number.
    const QByteArray first("iter a\n1 0.5\nIter 3 b = 0.25\n2 0.");
    parser.feed(first.constData(), first.size());
    QCOMPARE(parser.quantities(), QStringList({"a", "b"}));
    parser.clear();
    QVERIFY(parser.quantities().isEmpty());
    // The points from the first log were never taken, so this shows that clear() drops waiting
    // points along with the names.
    QVERIFY(!parser.hasNewPoints());
    // Neither the old header nor the cut-off line carries over.
    const QByteArray second("125\n4 0.5\nIter 5 c = 0.1\n");
    // If the cut-off line had survived, "2 0." and "125" would join to give a: 2=0.125. If the
    // header had survived, the next row would give a: 4=0.5.
    parser.feed(second.constData(), second.size());
    QCOMPARE(rendered(parser), QStringLiteral("c: 5=0.1"));

    // More quantities than a plot can tell apart: the first ones are kept.
    QByteArray many("Iter 1");
    // Ten names more than the limit, all on one line and each different, so none can be merged
    // with another.
    for (int i = 0; i < ResidualParser::MaxQuantities + 10; ++i)
        many += " q" + QByteArray::number(i) + " = 0.5";
    many += '\n';
    parser.clear();
    parser.feed(many.constData(), many.size());
    QCOMPARE(parser.quantities().size(), ResidualParser::MaxQuantities);
    // Values beyond the limit must give no points either, as their index would have no name in
    // quantities().
    QCOMPARE(parser.takePoints().size(), std::size_t(ResidualParser::MaxQuantities));

    // The same as a table of 80 columns: its first 64 are read.
    QByteArray header("iter"), row("1");
    for (int i = 0; i < 80; ++i) {
        header += " q" + QByteArray::number(i);
        row += " 0.5";
    }
    // The 64 expected below is written out and not taken from MaxQuantities, so a change in how
    // many columns are read has to be made here as well.
    const QByteArray table = header + '\n' + row + '\n';
    parser.clear();
    parser.feed(table.constData(), table.size());
    QCOMPARE(parser.quantities().size(), 64);
    // The last name shows that columns q0 to q63 were kept, which the count alone would not.
    QCOMPARE(parser.quantities().constLast(), QStringLiteral("q63"));
    QCOMPARE(parser.takePoints().size(), std::size_t(64));
}

// The values column lists every quantity whatever its kind. Monitors are joined by blanks, run
// quantities by commas because names such as "Courant mean" contain blanks.
void TestResiduals::monitorsAreToldApart_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("monitors");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("runQuantities"); // the time step's own: neither residuals nor monitors

    // "cont" and "co2" start with a c like the coefficients but are residuals, so the first letter
    // is not enough to make a monitor.
    QTest::newRow("coefficients among residuals on a line")
        << QByteArray("Iter 1 p = 1e-3 Cl = 0.342 Cd: 0.0123 CMx = 0.01 cont = 1e-2 co2 = 1e-4\n") << "Cl Cd CMx"
        << "p: 1=0.001\nCl: 1=0.342\nCd: 1=0.0123\nCMx: 1=0.01\ncont: 1=0.01\nco2: 1=0.0001" << "";
    // Pairs that are easily confused: "mass" is a residual and "massFlow" a monitor, "x-momentum"
    // a residual and "momentZ" a monitor.
    QTest::newRow("names of forces and flows; qualifiers after the stem")
        << QByteArray("iter mass x-momentum Cl_wing Cd-total liftForce massFlow momentZ energy\n1 1 0.1 0.3 0.02 120 0.5 7 1e-3\n")
        << "Cl_wing Cd-total liftForce massFlow momentZ"
        << "mass: 1=1\nx-momentum: 1=0.1\nCl_wing: 1=0.3\nCd-total: 1=0.02\nliftForce: 1=120\nmassFlow: 1=0.5\nmomentZ: 1=7\nenergy: 1=0.001" << "";
    // A residual's size can't be negative, so the -0.2 in row 2 makes b a monitor as a whole, its
    // earlier 0.1 included. The kind of a quantity can therefore change while a log is being read.
    QTest::newRow("a column that goes negative")
        << QByteArray("iter a b\n1 0.5 0.1\n2 0.4 -0.2\n") << "b" << "a: 1=0.5 2=0.4\nb: 1=0.1 2=-0.2" << "";
    // The second qIn of step 1, the 9, is dropped as a repeated residual would be. The deltaT and
    // clock lines inside the block give no quantities here.
    QTest::newRow("name = value lines inside a block, the first of each")
        << QByteArray("Time = 1\nSolving for p, Initial residual = 0.1\nqIn = 3.5\nlevel: 2.5, tilt = -0.1\n"
                      "qIn = 9\ndeltaT = 0.001 s\nExecutionTime = 0.5 s  ClockTime = 1 s\nTime = 2\nqIn = 3.4\n")
        << "qIn level tilt" << "p: 1=0.1\nqIn: 1=3.5 2=3.4\nlevel: 1=2.5\ntilt: 1=-0.1" << "";
    QTest::newRow("name = value lines outside a block are not read")
        << QByteArray("qIn = 3.5\nIter 1 p = 0.5\n") << "" << "p: 1=0.5" << "";
    // forceCoeffs as OpenFOAM.org releases print it, in a step marked with
    // its unit; "Cd       : 1.2345"; and as OpenFOAM.com v2206 on prints it:
    // a name, then the total and its pressure, viscous and internal parts.
    QTest::newRow("force coefficients as OpenFOAM releases print them")
        << QByteArray("Time = 1s\nGAMG:  Solving for p, Initial residual = 0.5, Final residual = 0.01, No Iterations 4\n"
                      "forceCoeffs forceCoeffs1 write:\n    Cm    = 0.156646\n    Cl(f) = 0.192289\n    Cs       : 0.0123\n"
                      "    Coefficient\tTotal\tPressure\tViscous\tInternal\n"
                      "    Cd:\t0.02261128\t0.02231251\t0.000298768\t0\n"
                      "    CmPitch:\t-0.06712926\t-0.06713829\t9.037852e-06\t0\n"
                      "    Cl:\t0.08\t0.08\t(0 0 0)\n")
        << "Cm Cl(f) Cs Cd CmPitch" << "p: 1=0.5\nCm: 1=0.156646\nCl(f): 1=0.192289\nCs: 1=0.0123\nCd: 1=0.0226113\nCmPitch: 1=-0.0671293"
        << "";
    // pimpleFoam and interFoam print them before the marker of the step they
    // set; icoFoam prints the Courant number after it.
    QTest::newRow("Courant number and deltaT before the marker are its step's")
        << QByteArray("Courant Number mean: 0.08 max: 0.74\nInterface Courant Number mean: 0 max: 0.2\ndeltaT = 0.001\n"
                      "Time = 0.001\nSolving for p, Initial residual = 0.5\nExecutionTime = 0.4 s  ClockTime = 0 s\n"
                      "Courant Number mean: 0.09 max: 0.8\nInterface Courant Number mean: 0.01 max: 0.3\ndeltaT = 0.002\n"
                      "Courant Number mean: 0.1 max: 0.9\nTime = 0.003\nSolving for p, Initial residual = 0.25\n")
        << "" << "Courant mean: 0.001=0.08 0.003=0.1\nCourant max: 0.001=0.74 0.003=0.9\n"
                 "Interface Courant mean: 0.001=0 0.003=0.01\nInterface Courant max: 0.001=0.2 0.003=0.3\n"
                 "deltaT: 0.001=0.001 0.003=0.002\np: 0.001=0.5 0.003=0.25"
        << "Courant mean, Courant max, Interface Courant mean, Interface Courant max, deltaT";
    // These lines count for the marker before them. In the row above, a Courant line that follows
    // a step's solver and clock lines counts for the next step instead.
    QTest::newRow("a Courant number after the marker is its step's")
        << QByteArray("Time = 0.005\n\nCourant Number mean: 0.001 max: 0.15\nSolving for Ux, Initial residual = 1\n"
                      "Time = 0.01\nCourant Number mean: 0.15 max: 0.48\nSolving for Ux, Initial residual = 0.5\n")
        << "" << "Courant mean: 0.005=0.001 0.01=0.15\nCourant max: 0.005=0.15 0.01=0.48\nUx: 0.005=1 0.01=0.5"
        << "Courant mean, Courant max";
    // A history file as SU2 writes it: quoted names padded with blanks,
    // values padded and separated by commas, the residuals as their log10,
    // three nested counters of which a steady run moves only the inner one.
    QTest::newRow("a CSV history with log10 residuals, steady")
        << QByteArray("\"Time_Iter\",\"Outer_Iter\",\"Inner_Iter\",    \"rms[Rho]\"    ,    \"rms[RhoE]\"   ,       \"CL\"       ,"
                      "      \"CEff\"      ,   \"Time(sec)\"\n"
                      "          0,           0,           0,       -1.60335846,       3.878948724,      0.3943160569,       4.906209834,  0.05,\n"
                      "          0,           0,           1,               -2.5,                 2,               0.6,              17.8,  0.04,\n")
        << "CL CEff" << "rms[Rho]: 0=0.0249254 1=0.00316228\nrms[RhoE]: 0=7567.44 1=100\nCL: 0=0.394316 1=0.6\nCEff: 0=4.90621 1=17.8\n"
                        "Time(sec): 0=0.05 1=0.04"
        << "Time(sec)";
    // Its time steps are counted by the outer counter once it moves; of a
    // step's inner iterations the first row counts.
    QTest::newRow("nested counters of an unsteady run")
        << QByteArray("\"Time_Iter\",\"Inner_Iter\",\"rms[Rho]\"\n0,4,-1\n1,0,-1.5\n1,1,-2.5\n1,2,-2.7\n2,0,-2\n2,1,-3\n")
        << "" << "rms[Rho]: 0=0.1 1=0.0316228 2=0.01" << "";
    // The rules and the bar line that is no row are passed over without losing the header.
    // rms[Rho] is negative but no monitor: it is taken as a log10, so -3 becomes 0.001.
    QTest::newRow("a table drawn with bars and rules, on screen")
        << QByteArray("+-----------------------------------------+\n"
                      "|  Inner_Iter|   Time(sec)|    rms[Rho]|          CL|\n"
                      "+-----------------------------------------+\n"
                      "|           0|  5.1200e-02|   -2.045069|    0.002215|\n"
                      "|           1|  1.0430e-01|   -2.120745|    0.008021|\n"
                      "|   not a row|\n"
                      "|           2|  1.0430e-01|   -3|    0.008|\n")
        << "CL" << "Time(sec): 0=0.0512 1=0.1043 2=0.1043\nrms[Rho]: 0=0.00901428 1=0.00757277 2=0.001\nCL: 0=0.002215 1=0.008021 2=0.008"
        << "Time(sec)";
    // The mass of the pair line joins the series begun in the table, while "cpu" and "CPU(s)" stay
    // two quantities. Inside an Iter line "time = 0.02" is a value and starts no step.
    QTest::newRow("times and clocks by their names, in a table and in pairs")
        << QByteArray("it CPU(s) WallTime[s] time/iter clock t_wall Elapsed mass\n1 0.1 0.2 0.3 0.4 0.5 0.6 1e-3\n"
                      "Iter 2 cpu = 1.5 dt = 0.01 time = 0.02 mass = 5e-4\n")
        << "" << "CPU(s): 1=0.1\nWallTime[s]: 1=0.2\ntime/iter: 1=0.3\nclock: 1=0.4\nt_wall: 1=0.5\nElapsed: 1=0.6\nmass: 1=0.001 2=0.0005\n"
                 "cpu: 2=1.5\ndt: 2=0.01\ntime: 2=0.02"
        << "CPU(s), WallTime[s], time/iter, clock, t_wall, Elapsed, cpu, dt, time";
    QTest::newRow("SU2's multizone averages are log10 residuals")
        << QByteArray("|  Outer_Iter| avg[bgs][0]| avg[bgs][1]|\n|           0|   -1.000000|   -2.000000|\n")
        << "" << "avg[bgs][0]: 0=0.1\navg[bgs][1]: 0=0.01" << "";
    // The step is open, so these lines could pass for name = value lines. The word "high" spoils
    // its whole line, the valid mean included.
    QTest::newRow("lines only like them are no run quantities")
        << QByteArray("Time = 1\nSolving for p, Initial residual = 0.5\ndeltaT = 0.001 s\nCourant Number mean: 0.1 max: high\n"
                      "Courant Numbers = 0.1\n")
        << "" << "p: 1=0.5" << "";
}

// Values watched beside the residuals are recognised by name, by sign and by
// the shape of their line; every value is still read.
void TestResiduals::monitorsAreToldApart()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, monitors);
    QFETCH(QString, values);
    QFETCH(QString, runQuantities);
    ResidualParser parser;
    parser.feed(log.constData(), log.size());
    QStringList found, run;
    // Asked only after the whole log was fed, since a later negative value can still turn a
    // quantity into a monitor. The two questions are put separately, so a quantity taken for both
    // kinds would show up in both lists.
    for (int i = 0; i < parser.quantities().size(); ++i) {
        if (parser.isMonitor(i))
            found << parser.quantities().at(i);
        if (parser.isRunQuantity(i))
            run << parser.quantities().at(i);
    }
    QCOMPARE(found.join(QLatin1Char(' ')), monitors);
    QCOMPARE(rendered(parser), values);
    QCOMPARE(run.join(QLatin1String(", ")), runQuantities);
}

// Makes a main() without an application object, which is enough as long as the tests need no event
// loop.
QTEST_APPLESS_MAIN(TestResiduals)
#include "tst_residuals.moc"
