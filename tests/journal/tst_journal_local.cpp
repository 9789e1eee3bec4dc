// The local journal: what a record keeps, how it is found, and files it must not damage.
#include "Journal.h"
#include "JournalSamples.h"
#include "JournalStore.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

class JournalLocalTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

private slots:
    void aRecordComesBackAsItWasWritten()
    {
        JournalStore store;
        QString error;
        QVERIFY2(store.open(JournalStore::Backend::Local, file("roundtrip.sqlite"), 1000, &error), qPrintable(error));
        // A calibration without a check, one whose check failed, and a check on demand whose
        // sensor gave a value that was not a number (kept as null, and failed).
        QList<CheckMeasurement> figures = JournalSamples::measured();
        figures[3].value = std::nan("");
        const QList<JournalRecord> written{JournalSamples::update(), JournalSamples::calibration(QStringLiteral("link-lost")),
                                           JournalSamples::checkedCalibration(false),
                                           JournalSamples::check(QStringLiteral("check-failed"), figures)};
        QVERIFY2(store.append(written, &error), qPrintable(error));
        const QList<JournalRecord> found = store.find({}, &error);
        QCOMPARE(found.size(), written.size());
        for (const JournalRecord &r : found) {
            const auto same = std::find_if(written.cbegin(), written.cend(), [&r](const JournalRecord &w) { return w.id == r.id; });
            QCOMPARE(r.toJson(), same->toJson());
            QCOMPARE(r.measurements.size(), same->measurements.size());
        }
        const QJsonArray checked = written.last().toJson()[QStringLiteral("measurements")].toArray();
        QCOMPARE(checked.at(3).toObject(), (QJsonObject{{"name", "gyro_noise"}, {"value", QJsonValue()}, {"low", 0}, {"high", 0.2},
                                                         {"unit", "deg/s"}, {"passed", false}}));
        QCOMPARE(written.at(2).toJson()[QStringLiteral("measurements")].toArray().at(2)[QStringLiteral("passed")], QJsonValue(false));
        const JournalRecord &update = written.first();
        const QJsonObject json = update.toJson();
        const QJsonObject chip = json[QStringLiteral("chips")].toArray().at(0).toObject();
        QCOMPARE(chip[QStringLiteral("cpuid")].toString(), QStringLiteral("5A3F0012"));
        QCOMPARE(chip[QStringLiteral("hardware")].toString(), QStringLiteral("0101"));
        QCOMPARE(chip[QStringLiteral("firmwareAfter")].toString(), QStringLiteral("1.05"));
        QCOMPARE(json[QStringLiteral("package")].toObject()[QStringLiteral("sha256")].toString().size(), 64);
    }

    void filtersFindOnlyWhatTheyName_data()
    {
        QTest::addColumn<QString>("filterName");
        QTest::addColumn<int>("expected");
        QTest::newRow("everything") << "" << 5;
        QTest::newRow("cpuid of a second chip") << "cpuid" << 1;
        QTest::newRow("chip serial") << "serial" << 1;
        QTest::newRow("unit serial, exactly") << "unit:SN-42" << 1;
        QTest::newRow("unit serial, another case") << "unit:sn-42" << 0;
        QTest::newRow("outcome") << "outcome" << 1;
        QTest::newRow("station") << "station" << 1;
        QTest::newRow("kind") << "kind" << 1;
        QTest::newRow("kind: check") << "kind:check" << 1;
        QTest::newRow("since") << "since" << 1;
        QTest::newRow("until") << "until" << 4;
        QTest::newRow("text: a station in another case") << "text:BENCH-2" << 1;
        QTest::newRow("text: a run of a cpuid's digits") << "text:2220001" << 1;
        QTest::newRow("text: a pattern character is text") << "text:%" << 0;
    }

    void filtersFindOnlyWhatTheyName()
    {
        QFETCH(QString, filterName);
        QFETCH(int, expected);
        JournalStore store;
        QString error;
        QVERIFY(store.open(JournalStore::Backend::Local, file(qPrintable(QStringLiteral("filters-%1.sqlite").arg(QTest::currentDataTag()))), 1000, &error));
        JournalRecord a = JournalSamples::update(0x11110000);
        JournalRecord b = JournalSamples::update(0x22220000, QStringLiteral("hardware-mismatch"));
        JournalRecord c = JournalSamples::update(0x33330000);
        c.station = QStringLiteral("bench-2");
        b.unitSerial = QStringLiteral("SN-42");
        JournalRecord d = JournalSamples::calibration();
        d.started = a.started.addDays(2);
        QVERIFY(store.append({a, b, c, d, JournalSamples::check()}, &error));
        JournalFilter filter;
        if (filterName == QLatin1String("cpuid"))
            filter.cpuid = 0x22220001;
        else if (filterName == QLatin1String("serial"))
            filter.serial = 0x10000000u + 0x33330000u;
        else if (filterName == QLatin1String("outcome"))
            filter.outcome = QStringLiteral("hardware-mismatch");
        else if (filterName == QLatin1String("station"))
            filter.station = QStringLiteral("bench-2");
        else if (filterName == QLatin1String("kind"))
            filter.kind = JournalRecord::Kind::Calibration;
        else if (filterName == QLatin1String("kind:check"))
            filter.kind = JournalRecord::Kind::Check;
        else if (filterName == QLatin1String("since"))
            filter.since = a.started.addDays(1);
        else if (filterName == QLatin1String("until"))
            filter.until = a.started.addDays(1);
        else if (filterName.startsWith(QLatin1String("unit:")))
            filter.unitSerial = filterName.mid(5);
        else if (filterName.startsWith(QLatin1String("text:")))
            filter.text = filterName.mid(5);
        QCOMPARE(store.find(filter, &error).size(), expected);
        QVERIFY(error.isEmpty());
    }

    void anOlderFileIsUpgradedInPlace()
    {
        const QString path = file("old.sqlite");
        QString error;
        {
            // A file as the first version of the program left it, with a record in it.
            JournalStore old;
            QVERIFY(old.openAtVersion(JournalStore::Backend::Local, path, 1000, 1, &error));
            QCOMPARE(old.schemaVersion(&error), 1);
            QVERIFY(QSqlQuery(old.database())
                        .exec(QStringLiteral("INSERT INTO records (id, kind, started, ended, station, version, outcome) VALUES "
                                             "('0b8c2f9e-2a4e-4c55-9d42-6f0d7c1e9a01', 'update', '2026-11-30T09:00:00.000Z', "
                                             "'2026-11-30T09:01:00.000Z', 'bench-1', '1.0.7.0', 'success')")));
        }
        JournalStore store;
        QVERIFY2(store.open(JournalStore::Backend::Local, path, 1000, &error), qPrintable(error));
        QCOMPARE(store.schemaVersion(&error), JournalSchema::latest());
        QList<JournalRecord> found = store.find({}, &error);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().outcome, QStringLiteral("success"));
        QCOMPARE(found.first().started, QDateTime(QDate(2026, 11, 30), QTime(9, 0), Qt::UTC));
        // And the upgraded file takes today's records beside it.
        const JournalRecord today = JournalSamples::update();
        QVERIFY2(store.append({today}, &error), qPrintable(error));
        found = store.find({}, &error);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.first().toJson(), today.toJson());
    }

    // A file the program cannot use is said once a write, with its path, and left as it was;
    // the journal tries again at the next record.
    void unusableFilesAreRefusedUntouched_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QString>("said");
        QTest::newRow("newer schema") << QByteArray("newer") << QStringLiteral("newer Velmora");
        QTest::newRow("damaged") << QByteArray("damaged") << QStringLiteral("not a database");
    }

    void unusableFilesAreRefusedUntouched()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QString, said);
        const QString path = file(setup.constData());
        if (setup == "newer") {
            JournalStore store;
            QString error;
            QVERIFY(store.open(JournalStore::Backend::Local, path, 1000, &error));
            QVERIFY(store.append({JournalSamples::update()}, &error));
            QSqlQuery(store.database()).exec(QStringLiteral("PRAGMA user_version=%1").arg(JournalSchema::latest() + 1));
        } else {
            QFile damaged(path);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(QByteArray(8192, '\x5a'));
        }
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();

        JournalConfig config;
        config.localPath = path;
        config.station = QStringLiteral("bench-1");
        Journal journal(config);
        QSignalSpy problems(&journal, &Journal::problem);
        QVERIFY(!journal.record(JournalSamples::update()));
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().first().toString().contains(said), qPrintable(problems.first().first().toString()));
        QVERIFY(problems.first().first().toString().contains(path));
        QVERIFY(!journal.record(JournalSamples::calibration()));
        QCOMPARE(problems.size(), 2);
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), bytes);
    }

    void aPasswordInTheSharedUriIsRefused_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("socket") << "postgresql://velmora@/velmora?host=/run/postgresql" << true;
        QTest::newRow("host and port") << "postgresql://velmora@db.line:5432/velmora" << true;
        QTest::newRow("password in the user part") << "postgresql://velmora:s3cret@db.line/velmora" << false;
        QTest::newRow("password as a parameter") << "postgresql://velmora@db.line/velmora?password=s3cret" << false;
        QTest::newRow("not a URI") << "host=db.line dbname=velmora" << false;
        QTest::newRow("another scheme, with a password") << "mysql://velmora:s3cret@db.line/velmora" << false;
    }

    void aPasswordInTheSharedUriIsRefused()
    {
        QFETCH(QString, uri);
        QFETCH(bool, accepted);
        const QString why = JournalConfig::checkSharedUri(uri);
        QCOMPARE(why.isEmpty(), accepted);
        QVERIFY(!why.contains(QLatin1String("s3cret")));
        if (accepted)
            return;
        // The window's setting is refused too: the record stays here, the reason is said once.
        JournalConfig config;
        config.localPath = dir.filePath(QStringLiteral("refused %1.sqlite").arg(QLatin1String(QTest::currentDataTag())));
        config.sharedUri = uri;
        Journal journal(config);
        QSignalSpy problems(&journal, &Journal::problem);
        journal.startSending();
        QVERIFY(journal.record(JournalSamples::update()));
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), why);
        QString error;
        QCOMPARE(journal.local(&error)->waitingCount(&error), 1);
    }
};

QTEST_GUILESS_MAIN(JournalLocalTest)
#include "tst_journal_local.moc"
