// What the journal shows a spreadsheet and takes from a person: every field in the CSV, times
// typed in the local zone, connection strings without their password. (Times shown under two
// zones: tst_journal_shared, through velmora-cli.)
#include "Attempts.h"
#include "JournalConfig.h"
#include "JournalSamples.h"
#include "JournalTime.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>
#include <ctime>

namespace {

// One CSV line split into fields as a spreadsheet reads it (quotes, doubled quotes).
QStringList csvFields(const QString &line)
{
    QStringList fields{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted && c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"'))
            fields.last() += line.at(++i);
        else if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(',') && !quoted)
            fields.append(QString());
        else
            fields.last() += c;
    }
    return fields;
}

// "signatureKey" -> "signature_key"
QString snake(const QString &name)
{
    QString out;
    for (const QChar c : name)
        out += c.isUpper() ? QStringLiteral("_") + c.toLower() : QString(c);
    return out;
}

// The record's JSON as CSV columns would name it: nested objects by prefix, values as text.
QHash<QString, QString> flatJson(const QJsonObject &object, const QString &prefix = QString())
{
    QHash<QString, QString> out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = prefix + snake(it.key());
        const QJsonValue v = it.value();
        if (v.isObject())
            out.insert(flatJson(v.toObject(), name + QLatin1Char('_')));
        else if (v.isArray())
            out.insert(name, QString::number(v.toArray().size()));
        else if (v.isBool())
            out.insert(name, v.toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
        else if (v.isDouble())
            out.insert(name, QString::number(v.toInteger()));
        else
            out.insert(name, v.toString());
    }
    return out;
}

JournalRecord refusedUpdate()
{
    UpdateAttempt attempt(QStringLiteral("/dev/ttyUSB0"), QString(), 4);
    attempt.setPackage(QStringLiteral("/tmp/k5.ptz"), 321, QString(64, QLatin1Char('b')));
    attempt.setSignature(QStringLiteral("signature-untrusted-key"), QStringLiteral("0123456789ABCDEF"));
    return attempt.finish(UpdateEnding::refused(UpdateEnding::Refusal::UntrustedKey));
}

// Sets the process's time zone for Qt's local time.
void setZone(const QByteArray &tz)
{
    qputenv("TZ", tz);
    ::tzset();
}

} // namespace

Q_DECLARE_METATYPE(JournalRecord)

class JournalWordsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { setZone(QByteArray()); }

    void theCsvCarriesEveryFieldOfTheJson_data()
    {
        QTest::addColumn<JournalRecord>("record");
        JournalRecord checked = JournalSamples::update();
        checked.checkResult = QStringLiteral("no-answer");
        checked.outcome = QStringLiteral("not-running");
        QTest::newRow("update, checked") << checked;
        QTest::newRow("calibration") << JournalSamples::calibration();
        QTest::newRow("calibration, its check failed") << JournalSamples::checkedCalibration(false);
        QTest::newRow("check on demand") << JournalSamples::check();
        QTest::newRow("refused package, no chips") << refusedUpdate();
        JournalRecord hostile = JournalSamples::update();
        hostile.station = QStringLiteral("=HYPERLINK(\"x\"),1");
        hostile.port = QStringLiteral("/dev/tty\"USB\"0,\n");
        QTest::newRow("user text with quotes, commas, formula") << hostile;
    }
    void theCsvCarriesEveryFieldOfTheJson()
    {
        QFETCH(JournalRecord, record);
        const QStringList header = csvFields(JournalRecord::csvHeader());
        const QStringList row = csvFields(record.toCsv());
        QCOMPARE(row.size(), header.size());
        const QHash<QString, QString> json = flatJson(record.toJson());
        for (auto it = json.cbegin(); it != json.cend(); ++it) {
            const qsizetype column = header.indexOf(it.key());
            QVERIFY2(column >= 0, qPrintable(QStringLiteral("no CSV column for JSON field ") + it.key()));
            const QString cell = row.at(column);
            if (it.key() == QLatin1String("chips") || it.key() == QLatin1String("faces") || it.key() == QLatin1String("measurements")) {
                // A list in one field, ';' between its items.
                QCOMPARE(cell.isEmpty() ? 0 : cell.count(QLatin1Char(';')) + 1, it.value().toInt());
            } else if (it.key() == QLatin1String("station") || it.key() == QLatin1String("port")) {
                // User text comes back whole, a formula only defused by a leading quote.
                QCOMPARE(cell.startsWith(QLatin1Char('\'')) ? cell.mid(1) : cell, it.value());
            } else {
                QCOMPARE(cell, it.value());
            }
        }
    }

    void onlyDatesAndTimesAreTaken_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: refused
        QTest::newRow("a day, local midnight") << "2026-11-30" << "2026-11-29T16:00:00.000Z";
        QTest::newRow("ISO, no zone") << "2026-11-30T14:00" << "2026-11-30T06:00:00.000Z";
        QTest::newRow("ISO with Z") << "2026-11-30T14:00:00Z" << "2026-11-30T14:00:00.000Z";
        QTest::newRow("as shown") << "2026-11-30 14:00:05 -05:00" << "2026-11-30T19:00:05.000Z";
        QTest::newRow("as shown, UTC") << "2026-11-30 14:00:05 UTC" << "2026-11-30T14:00:05.000Z";
        QTest::newRow("no month 13") << "2026-13-01" << "";
        QTest::newRow("no hour 25") << "2026-11-30T25:00" << "";
        QTest::newRow("a word") << "yesterday" << "";
        QTest::newRow("trailing text") << "2026-11-30 junk" << "";
        QTest::newRow("a zone without time") << "2026-11-30 +08:00" << "";
    }
    void onlyDatesAndTimesAreTaken()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        setZone("XST-8");
        const QDateTime parsed = JournalTime::parse(text);
        QCOMPARE(parsed.isValid(), !utc.isEmpty());
        if (parsed.isValid())
            QCOMPARE(parsed.toUTC().toString(Qt::ISODateWithMs), utc);
    }

    void aConnectionStringIsShownWithoutItsPassword_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no password") << "postgresql://velmora@db.line:5432/velmora" << "postgresql://velmora@db.line:5432/velmora";
        QTest::newRow("in the user part") << "postgresql://velmora:s3cret@db.line/velmora" << "postgresql://velmora:***@db.line/velmora";
        QTest::newRow("with an @ in it") << "postgresql://velmora:s3@cret@db.line/velmora" << "postgresql://velmora:***@db.line/velmora";
        QTest::newRow("as a parameter") << "postgresql://velmora@db/velmora?sslmode=require&password=s3cret"
                                        << "postgresql://velmora@db/velmora?sslmode=require&password=***";
        QTest::newRow("another scheme") << "mysql://velmora:s3cret@db/velmora" << "mysql://velmora:***@db/velmora";
        QTest::newRow("key=value form") << "host=db password='s3 cret' dbname=velmora" << "host=db password=*** dbname=velmora";
    }
    void aConnectionStringIsShownWithoutItsPassword()
    {
        QFETCH(QString, uri);
        QFETCH(QString, shown);
        QCOMPARE(JournalConfig::describe(uri), shown);
        QVERIFY(!JournalConfig::checkSharedUri(uri).contains(QLatin1String("s3")));
    }
};

QTEST_GUILESS_MAIN(JournalWordsTest)
#include "tst_journal_words.moc"
