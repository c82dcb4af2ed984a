/*
 * Follows a parameter sweep from text to folders on disk. SweepTemplate finds the {{name}} marks
 * in a script and fills them, the Sweep functions turn typed or pasted text into values and
 * tables, and planSweep() joins a template and a table into named cases or a list of problems.
 * CaseFolders then makes one folder per case. It answers by signals: measure() ends in measured
 * and start() in finished, and the tests read the sizes and the outcome after those.
 */
#include "CaseFolders.h"
#include "SweepPlan.h"
#include "SweepTable.h"
#include "SweepTemplate.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
// Makes missing parent folders, so one call can set up a path such as wing.cases/old/case.json.
// The file is closed on return, so its bytes can be read by the next statement.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    // The marker text sets a missing file apart from an empty one, so a comparison with expected
    // bytes fails with a telling message.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

SweepTable table(const QStringList &parameters, const std::vector<QStringList> &rows)
{
    return SweepTable{parameters, rows};
}
} // namespace

// Holds no shared state: the tests that touch the disk each make their own temporary folder, which
// is removed with everything in it when the test ends.
class TestSweep : public QObject
{
    Q_OBJECT

private slots:
    void templateParameters_data();
    void templateParameters();
    void templateFill();
    void values_data();
    void values();
    void combinations();
    void pastedTables_data();
    void pastedTables();
    void csvRoundTrip();
    void dryRun_data();
    void dryRun();
    void caseFolders();
    void existingFoldersAndAFailure();
    void largeFilesStoredOnce();
};

void TestSweep::templateParameters_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("parameters");
    // Empty means that no problem may be reported. Otherwise it is a piece of the message that has
    // to appear in it, so the rest of the wording may change.
    QTest::addColumn<QString>("problem");
    QTest::newRow("two, first seen first")
        << QByteArray("angle {{alpha}}\nmodel {{ model }}\nagain {{alpha}}\n") << QStringList{"alpha", "model"} << "";
    QTest::newRow("escaped braces mark nothing") << QByteArray("a \\{{x}} b {{b_1}}") << QStringList{"b_1"} << "";
    QTest::newRow("none") << QByteArray("write hello\n") << QStringList{} << "no parameters";
    QTest::newRow("braces across lines") << QByteArray("x\n{{alpha\n}}\n{{beta}}") << QStringList{"beta"} << "Line 2";
    QTest::newRow("digit first") << QByteArray("{{1x}} {{y}}") << QStringList{"y"} << "Line 1";
    QTest::newRow("unclosed at the end") << QByteArray("{{y}} {{") << QStringList{"y"} << "Line 1";
}

void TestSweep::templateParameters()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, parameters);
    QFETCH(QString, problem);
    const SweepTemplate script(text);
    QCOMPARE(script.parameters(), parameters);
    if (problem.isEmpty())
        QCOMPARE(script.problem(), QString());
    else
        QVERIFY2(script.problem().contains(problem), qPrintable(script.problem()));
}

void TestSweep::templateFill()
{
    // In the script itself a single backslash stands before the braces. Filling drops the
    // backslash and leaves {{a}} as plain text.
    const SweepTemplate script("set {{a}} and \\{{a}} and {{b}}{{a}}\n");
    // Values come in the order of parameters(), here a and then b, and go in exactly as given,
    // without quoting. So {{b}}{{a}} becomes 1/2 followed directly by the whole first value.
    QCOMPARE(script.fill({"$(touch x) `y` \"q\"", "1/2"}), QByteArray("set $(touch x) `y` \"q\" and {{a}} and 1/2$(touch x) `y` \"q\"\n"));
    QCOMPARE(script.fill({"\xc3\xa9t\xc3\xa9", "x"}), QByteArray("set \xc3\xa9t\xc3\xa9 and {{a}} and x\xc3\xa9t\xc3\xa9\n"));

    // A script that is not UTF-8 is filled in its own 8-bit encoding.
    const SweepTemplate latin("caf\xe9 {{a}}");
    // The lone byte e9 makes the script invalid as UTF-8, so the value é is written as that same
    // single byte and not as the two bytes UTF-8 would use.
    QCOMPARE(latin.fill({QString::fromUtf8("\xc3\xa9")}), QByteArray("caf\xe9 \xe9"));
    QString problem;
    // Latin-1 has no euro sign. The fill gives nothing back and names the encoding in the problem,
    // where a substitute character would change the value unnoticed.
    QVERIFY(latin.fill({QString::fromUtf8("\xe2\x82\xac")}, &problem).isEmpty());
    QVERIFY2(problem.contains("Latin-1"), qPrintable(problem));
}

void TestSweep::values_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("problem");
    // A range reads first:step:last with the last value included, so -4:2:12 gives nine values.
    QTest::newRow("range") << "-4:2:12" << QStringList{"-4", "-2", "0", "2", "4", "6", "8", "10", "12"} << "";
    // Every value gets as many decimals as the step, hence 0.0. The last value is a trap for a
    // running sum: 0.1 added three times in floating point comes out slightly above 0.3 and would
    // be dropped.
    QTest::newRow("range with decimals") << "0:0.1:0.3" << QStringList{"0.0", "0.1", "0.2", "0.3"} << "";
    QTest::newRow("falling range") << "1:-0.5:0" << QStringList{"1.0", "0.5", "0.0"} << "";
    QTest::newRow("end not on a step") << "0:5:12" << QStringList{"0", "5", "10"} << "";
    QTest::newRow("words") << "SST, k-epsilon" << QStringList{"SST", "k-epsilon"} << "";
    QTest::newRow("mixed") << "0, 2:2:6, 9" << QStringList{"0", "2", "4", "6", "9"} << "";
    // Quotes keep commas, outer spaces and colons as text, so "1:1:3" stays one value instead of
    // becoming three. A doubled quote inside stands for one quote.
    QTest::newRow("quoted") << "\"a, b\", \" c \", \"1:1:3\", \"say \"\"hi\"\"\""
                            << QStringList{"a, b", " c ", "1:1:3", "say \"hi\""} << "";
    QTest::newRow("a time is no range") << "12:30" << QStringList{"12:30"} << "";
    QTest::newRow("step zero") << "1:0:3" << QStringList{} << "never reaches";
    QTest::newRow("wrong way") << "5:1:1" << QStringList{} << "never reaches";
    // This range would hold a thousand million and one values, so it has to be refused and not
    // built.
    QTest::newRow("too many") << "0:1e-9:1" << QStringList{} << "more than";
    QTest::newRow("empty") << "  " << QStringList{} << "No values";
    QTest::newRow("empty item") << "1,,2" << QStringList{} << "empty";
    QTest::newRow("unclosed quote") << "\"a, b" << QStringList{} << "not closed";
}

void TestSweep::values()
{
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    QFETCH(QString, problem);
    QString found;
    // A problem anywhere in the text gives an empty list, never the values read up to that point:
    // "1,,2" does not return the 1.
    QCOMPARE(Sweep::expandValues(text, &found), values);
    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.contains(problem), qPrintable(found));
}

void TestSweep::combinations()
{
    QString problem;
    // The first parameter changes slowest, as the order of the six rows shows: both models for 10,
    // then both for 20, then both for 30.
    const SweepTable all = Sweep::everyCombination({"u", "model"}, {{"10", "20", "30"}, {"SST", "kw"}}, &problem);
    QCOMPARE(problem, QString());
    QCOMPARE(all, table({"u", "model"}, {{"10", "SST"}, {"10", "kw"}, {"20", "SST"}, {"20", "kw"}, {"30", "SST"}, {"30", "kw"}}));

    // Pairs the lists by position, the first values together and then the second ones, which is
    // why lists of different lengths are refused just below.
    const SweepTable rows = Sweep::rowByRow({"u", "model"}, {{"10", "20"}, {"SST", "kw"}}, &problem);
    QCOMPARE(rows, table({"u", "model"}, {{"10", "SST"}, {"20", "kw"}}));
    Sweep::rowByRow({"u", "model"}, {{"10", "20"}, {"SST"}}, &problem);
    QVERIFY2(problem.contains("one length"), qPrintable(problem));

    // 200 values are fine for one parameter, but two such lists multiply to 200 x 200 = 40000
    // cases, and that number must appear in the refusal.
    const QStringList many = Sweep::expandValues("1:1:200", &problem);
    Sweep::everyCombination({"a", "b"}, {many, many}, &problem);
    QVERIFY2(problem.contains("40000 cases"), qPrintable(problem));
}

void TestSweep::pastedTables_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<SweepTable>("expected");
    QTest::addColumn<QString>("problem");
    // Tabs separate the cells and the lines end in CR LF. The carriage return must not stick to
    // the last cell of a row.
    QTest::newRow("from a spreadsheet") << "alpha\tmodel\r\n-4\tSST\r\n0\tk-epsilon\r\n"
                                        << table({"alpha", "model"}, {{"-4", "SST"}, {"0", "k-epsilon"}}) << "";
    QTest::newRow("csv, quoted") << "alpha,label\n1,\"a, \"\"b\"\"\"\n2,\"two\nlines\"\n"
                                 << table({"alpha", "label"}, {{"1", "a, \"b\""}, {"2", "two\nlines"}}) << "";
    // A header cell may carry the braces of the script. The blank line is skipped, and the short
    // row "3" is filled up with an empty cell, which planSweep() would later refuse as a missing
    // value.
    QTest::newRow("semicolons, blank lines, short rows") << "{{a}};b\n\n1;2\n3\n"
                                                          << table({"a", "b"}, {{"1", "2"}, {"3", ""}}) << "";
    // The header counts as row 1, so the first row of values is row 2.
    QTest::newRow("a row too long") << "a,b\n1,2,3\n" << SweepTable() << "Row 2 has 3 cells";
    QTest::newRow("nothing") << "\n \n" << SweepTable() << "nothing to read";
}

void TestSweep::pastedTables()
{
    QFETCH(QString, text);
    QFETCH(SweepTable, expected);
    QFETCH(QString, problem);
    QString found;
    const SweepTable read = Sweep::readDelimited(text, &found);
    if (problem.isEmpty()) {
        QCOMPARE(found, QString());
        QCOMPARE(read, expected);
    } else {
        QVERIFY2(found.contains(problem), qPrintable(found));
    }
}

void TestSweep::csvRoundTrip()
{
    // Each row holds something that breaks a cell written without quotes: a comma with quotes, a
    // leading space, a line break, and a semicolon, which the reader also knows as a separator.
    const std::vector<QStringList> rows{{"1", "a, \"b\""}, {"-2", " padded"}, {"3", "two\nlines"}, {"4", "x;y"}};
    const QString csv = Sweep::writeCsv({"alpha", "label"}, rows);
    QString problem;
    QCOMPARE(Sweep::readDelimited(csv, &problem), table({"alpha", "label"}, rows));
}

void TestSweep::dryRun_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<SweepTable>("values");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("problem");
    // The name follows the order of the marks in the script, so alpha comes first although the
    // table starts with model. A name that shows its values unchanged gets no digest; the space in
    // "k eps" became an underscore, so that one does.
    QTest::newRow("a sweep") << QByteArray("a {{alpha}} m {{model}}")
                             << table({"model", "alpha"}, {{"SST", "-4"}, {"k eps", "4.5"}})
                             << QStringList{"alpha_-4_model_SST", "alpha_4.5_model_k_eps-0982b2"} << "";
    // Each character outside the plain set becomes one underscore, so ../../x turns into .._.._x
    // and cannot lead out of the folder. The dot in .hidden may stay, because the v_ in front
    // keeps the folder itself from being hidden.
    QTest::newRow("hostile values, plain names")
        << QByteArray("{{v}}") << table({"v"}, {{"$(rm -rf ~)"}, {"../../x"}, {".hidden"}, {QString::fromUtf8("\xc3\xa9t\xc3\xa9")}})
        << QStringList{"v___rm_-rf___-abeac0", "v_.._.._x-9bdbf2", "v_.hidden", "v__t_-64d0cb"} << "";
    // What a name drops is kept by the values' digest: values that differ never share a folder.
    QTest::newRow("values that differ only in what names drop")
        << QByteArray("{{a}}") << table({"a"}, {{"x y"}, {"x_y"}}) << QStringList{"a_x_y-73dec5", "a_x_y"} << "";
    // The readable part is cut to 96 characters, v_ and 94 letters. That loses the last digit, the
    // one place where these two values differ, so the digest has to tell them apart.
    QTest::newRow("long values that differ at their ends")
        << QByteArray("{{v}}") << table({"v"}, {{QString(119, 'a') + "1"}, {QString(119, 'a') + "2"}})
        << QStringList{"v_" + QString(94, 'a') + "-9408cb", "v_" + QString(94, 'a') + "-1a913d"} << "";
    QTest::newRow("no values for a parameter") << QByteArray("{{a}} {{b}}") << table({"a"}, {{"1"}}) << QStringList{}
                                               << "{{b}} has no values";
    QTest::newRow("values for no parameter") << QByteArray("{{a}}") << table({"a", "c"}, {{"1", "2"}})
                                             << QStringList{} << "c has values but the script has no {{c}}";
    QTest::newRow("no parameter at all") << QByteArray("write x") << table({"a"}, {{"1"}}) << QStringList{}
                                         << "no parameters";
    QTest::newRow("the same values twice") << QByteArray("{{a}} {{b}}") << table({"a", "b"}, {{"1", "x"}, {"2", "x"}, {"1", "x"}})
                                           << QStringList{} << "Cases 1 and 3 have the same values.";
    // On a file system that ignores case these two would be one folder. Neither name lost
    // anything, so no digest separates them and the plan is refused.
    QTest::newRow("names collide but for case") << QByteArray("{{m}}") << table({"m"}, {{"SST"}, {"sst"}})
                                                << QStringList{} << "Cases 1 and 2 would both be named m_sst";
    // A pasted table may hold a line break in a quoted cell, but a plan does not accept one as a
    // value.
    QTest::newRow("a line break") << QByteArray("{{a}}") << table({"a"}, {{"1\n2"}}) << QStringList{} << "line break";
    QTest::newRow("an empty cell") << QByteArray("{{a}} {{b}}") << table({"a", "b"}, {{"1", ""}}) << QStringList{}
                                   << "Case 1 has no value for b";
    QTest::newRow("no rows") << QByteArray("{{a}}") << table({"a"}, {}) << QStringList{} << "no cases";
}

void TestSweep::dryRun()
{
    QFETCH(QByteArray, script);
    QFETCH(SweepTable, values);
    QFETCH(QStringList, names);
    QFETCH(QString, problem);
    const SweepPlan plan = planSweep(SweepTemplate(script), values);
    if (!problem.isEmpty()) {
        // A plan can report several problems at once, so the expected one is looked for in all of
        // them joined together.
        QVERIFY2(plan.problems.join('\n').contains(problem), qPrintable(plan.problems.join('\n')));
        QVERIFY(!plan.isRunnable());
        return;
    }
    QCOMPARE(plan.problems, QStringList());
    QStringList found;
    for (const SweepCase &one : plan.cases)
        found << one.name;
    QCOMPARE(found, names);
}

// Each case gets a copy of the template's folder, without earlier cases, a
// fetched run's folder, the template's log or anything that is not a file,
// and its own filled script and record; the template stays as it was.
void TestSweep::caseFolders()
{
    QTemporaryDir dir;
    const QString script = dir.filePath("wing.script");
    const QByteArray text = "alpha {{alpha}}\nlabel {{label}}\n";
    write(script, text);
    write(script + ".log", "an old run\n");
    write(dir.filePath("mesh/wing.msh"), "mesh");
    QDir().mkpath(dir.filePath("empty"));
    write(dir.filePath("wing.cases/old/case.json"), "{}");
    // Nothing in the name "moved" marks it as a case; the case.json inside is what gives it away.
    write(dir.filePath("moved/case.json"), "{}");
    write(dir.filePath("wing.script-20261201-101010/result.dat"), "fetched");
    // Opening a pipe that nobody writes to would block, so a copy that did not pass over it would
    // hang here.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);

    const SweepPlan plan = planSweep(SweepTemplate(text), table({"alpha", "label"}, {{"-4", "$(x)"}, {"8", "a\"b"}}));
    QVERIFY(plan.isRunnable());
    CaseFolders folders(script, plan);
    // The spy is made before the call, so it cannot miss the signal. Its wait() then runs the
    // event loop that delivers it.
    QSignalSpy measured(&folders, &CaseFolders::measured);
    folders.measure();
    QVERIFY(measured.wait());
    // wing.cases already holds a folder "old", but no case of this plan has that name, so nothing
    // is in the way.
    QCOMPARE(folders.existing(), QStringList());
    // mesh/wing.msh is the one file counted. The script is filled for each case instead of copied,
    // and the log, the earlier cases and the pipe are left out.
    QCOMPARE(folders.templateSize().files, 1);
    QSignalSpy finished(&folders, &CaseFolders::finished);
    folders.start(false);
    QVERIFY(finished.wait());
    const CaseFolders::Outcome outcome = folders.outcome();
    QCOMPARE(outcome.problem, QString());
    // The extra parentheses are for the macro: the preprocessor would take the comma between the
    // braces as the start of another argument.
    QCOMPARE(outcome.made, (QStringList{"alpha_-4_label___x_-f223b6", "alpha_8_label_a_b-d68d85"}));

    const QString first = dir.filePath("wing.cases/alpha_-4_label___x_-f223b6");
    QCOMPARE(read(first + "/wing.script"), QByteArray("alpha -4\nlabel $(x)\n"));
    QCOMPARE(read(first + "/mesh/wing.msh"), QByteArray("mesh"));
    QVERIFY(QFileInfo(first + "/empty").isDir());
    for (const char *left : {"/wing.script.log", "/moved", "/wing.cases", "/pipe", "/wing.script-20261201-101010"})
        QVERIFY2(!QFileInfo::exists(first + left), left);
    // The record keeps the value as it was entered, quote included, where the folder name has an
    // underscore.
    const QJsonObject record = QJsonDocument::fromJson(read(dir.filePath("wing.cases/alpha_8_label_a_b-d68d85/case.json"))).object();
    QCOMPARE(record.value("values").toObject().value("label").toString(), QString("a\"b"));
    QCOMPARE(read(script), text);
    // Leads from a case's script back to the template it was made from; a script that belongs to
    // no case gives an empty string.
    QCOMPARE(CaseFolder::templateOf(first + "/wing.script"), QFileInfo(script).absoluteFilePath());
    QCOMPARE(CaseFolder::templateOf(script), QString());
}

// A case folder that exists is never written over unless that was asked
// for; a failure stops the making, takes away the half-made case and keeps
// the whole ones.
void TestSweep::existingFoldersAndAFailure()
{
    QTemporaryDir dir;
    const QString script = dir.filePath("s.script");
    write(script, "v {{v}}\n");
    write(dir.filePath("input.dat"), "input");
    const SweepPlan plan = planSweep(SweepTemplate("v {{v}}\n"), table({"v"}, {{"1"}, {"2"}, {"3"}}));
    // The case v_2 exists before anything is made, with an input that differs from the template's
    // and an older script, so the checks can tell which of the two files gets replaced.
    write(dir.filePath("s.cases/v_2/input.dat"), "the user's own edit");
    write(dir.filePath("s.cases/v_2/s.script"), "v old\n");

    {
        CaseFolders folders(script, plan);
        QSignalSpy measured(&folders, &CaseFolders::measured);
        folders.measure();
        QVERIFY(measured.wait());
        QCOMPARE(folders.existing(), QStringList{"v_2"});
        QSignalSpy finished(&folders, &CaseFolders::finished);
        folders.start(false);
        QVERIFY(finished.wait());
        // Cases are made in the order of the plan: v_1 is complete and stays, v_2 is in the way,
        // and v_3 is not begun.
        QCOMPARE(folders.outcome().made, QStringList{"v_1"});
        QVERIFY2(folders.outcome().problem.contains("exists already"), qPrintable(folders.outcome().problem));
        QCOMPARE(read(dir.filePath("s.cases/v_2/s.script")), QByteArray("v old\n"));
    }
    {
        write(dir.filePath("s.cases/v_3"), "a file where the folder goes");
        CaseFolders folders(script, plan);
        QSignalSpy finished(&folders, &CaseFolders::finished);
        // Now existing folders may be written to, so v_1 from the first block and v_2 are both
        // made again. A plain file named v_3 still stops the run.
        folders.start(true);
        QVERIFY(finished.wait());
        QCOMPARE(folders.outcome().made, (QStringList{"v_1", "v_2"}));
        QVERIFY2(folders.outcome().problem.contains("v_3"), qPrintable(folders.outcome().problem));
        QCOMPARE(read(dir.filePath("s.cases/v_2/s.script")), QByteArray("v 2\n"));
        // Making a case again replaces its filled script but leaves an input file that is already
        // there, so the user's edits live on.
        QCOMPARE(read(dir.filePath("s.cases/v_2/input.dat")), QByteArray("the user's own edit"));
        QCOMPARE(read(dir.filePath("s.cases/v_3")), QByteArray("a file where the folder goes"));
    }
}

void TestSweep::largeFilesStoredOnce()
{
    QTemporaryDir dir;
    const QString script = dir.filePath("s.script");
    write(script, "v {{v}}\n");
    QFile mesh(dir.filePath("big.msh"));
    QVERIFY(mesh.open(QIODevice::WriteOnly));
    // A file of exactly LinkFrom bytes is already linked and not copied, so this tests the lower
    // edge of the rule.
    QVERIFY(mesh.resize(CaseFolders::LinkFrom)); // sparse: no disk used
    mesh.close();
    const SweepPlan plan = planSweep(SweepTemplate("v {{v}}\n"), table({"v"}, {{"1"}, {"2"}}));
    CaseFolders folders(script, plan);
    QSignalSpy measured(&folders, &CaseFolders::measured);
    folders.measure();
    QVERIFY(measured.wait());
    QCOMPARE(folders.templateSize().linked, CaseFolders::LinkFrom);
    QSignalSpy finished(&folders, &CaseFolders::finished);
    folders.start(false);
    QVERIFY(finished.wait());
    // Counts the bytes of each link made: one mesh in two cases gives twice its size, although it
    // is stored once.
    QCOMPARE(folders.outcome().bytesLinked, 2 * CaseFolders::LinkFrom);
    QCOMPARE(folders.outcome().bytesCopied, 0);
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(dir.filePath("s.cases/v_2/big.msh")).constData(), &status), 0);
    // The one stored file has three names: the template's and one in each of the two cases.
    QCOMPARE(int(status.st_nlink), 3);
}

// No widgets are used, but QSignalSpy::wait() needs an event loop, which the QCoreApplication made
// here provides.
QTEST_GUILESS_MAIN(TestSweep)
#include "tst_sweep.moc"
