// velmora-cli flash --from-catalogue against the simulator and a loopback server: the release
// that fits the listed chips is written, and every refusal of the catalogue or its package exits
// 3 with its reason, writes nothing to the gimbal, and leaves a journal record saying why.
#include "CatalogueFixture.h"
#include "CatalogueSource.h"
#include "CliProcess.h"
#include "SimulatorProcess.h"
#include "TestHttpsServer.h"
#include "TestPackages.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class CatalogueFlashTest : public QObject
{
    Q_OBJECT

    QTemporaryDir keys;
    QMap<QString, QByteArray> packages;          // version -> package
    QMap<QString, QList<QByteArray>> images;     // version -> its images

    // Runs velmora-cli with the folders of `home` while this thread serves the catalogue.
    static int run(const QString &home, const QStringList &arguments, CliProcess *cli)
    {
        for (const char *key : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            cli->extraEnvironment.insert(QLatin1String(key), home + QLatin1Char('/') + QLatin1String(key));
        cli->extraEnvironment.insert(QStringLiteral("VELMORA_JOURNAL_FILE"), home + QStringLiteral("/journal.sqlite"));
        cli->extraEnvironment.insert(QStringLiteral("VELMORA_JOURNAL"), QString());
        for (const char *key : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            cli->extraEnvironment.insert(QLatin1String(key), QString());
        cli->extraEnvironment.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
        if (!cli->start(arguments))
            return -1;
        QSignalSpy ended(&cli->qprocess(), &QProcess::finished);
        if (cli->qprocess().state() != QProcess::NotRunning && !ended.wait(90000))
            return -1;
        return cli->qprocess().exitStatus() == QProcess::NormalExit ? cli->qprocess().exitCode() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(MinisignTool::makeKey(QDir(keys.path()), QStringLiteral("maker")));
        QVERIFY(MinisignTool::makeKey(QDir(keys.path()), QStringLiteral("stranger")));
        QTemporaryDir scratch;
        for (const auto &[version, seed] : {std::pair{"1.07", 7}, std::pair{"1.05", 5}, std::pair{"0.90", 9}}) {
            const QString path = scratch.filePath(QStringLiteral("k5.ptz"));
            images.insert(QLatin1String(version), writeTestPackage(path, {3000, 1000}, quint32(seed)));
            packages.insert(QLatin1String(version), fileBytes(path));
            QCOMPARE(images.value(QLatin1String(version)).size(), 2);
        }
    }

    // The journal records a catalogue's refusal under the word the command line says for it.
    void theJournalSaysEveryRefusalAsTheCommandLineDoes()
    {
        for (int reason = int(CatalogueReason::Signature); reason <= int(CatalogueReason::Older); ++reason) {
            const CatalogueResult result{CatalogueReason(reason), {}, std::nullopt, {}, false, false};
            const QString word = UpdateAttempt::outcomeWord(result.ending());
            QCOMPARE(word, CatalogueReasons::name(CatalogueReason(reason)));
            QVERIFY(JournalWords::outcomes().contains(word));
        }
        QCOMPARE(CatalogueClient::shownUrl(QStringLiteral("https://line:secret@maker.example/fw/catalogue.json")),
                 QStringLiteral("https://maker.example/fw/catalogue.json"));
    }

    void flashWritesOnlyWhatTheCatalogueGives_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");  // empty: written
        QTest::addColumn<QString>("written"); // the version the gimbal holds after
        const QStringList latest{QStringLiteral("--from-catalogue"), QStringLiteral("latest")};
        QTest::newRow("latest") << "" << latest << 0 << "" << "1.07";
        QTest::newRow("pinned version") << "" << QStringList{QStringLiteral("--from-catalogue"), QStringLiteral("1.05")} << 0 << "" << "1.05";
        QTest::newRow("kept, then offline") << "kept" << (latest + QStringList{QStringLiteral("--offline")}) << 0 << "" << "1.07";
        QTest::newRow("offline, nothing kept") << "" << (latest + QStringList{QStringLiteral("--offline")}) << 3 << "download-failed" << "";
        QTest::newRow("index signed by a stranger") << "stranger" << latest << 3 << "catalogue-signature" << "";
        QTest::newRow("index older than one seen") << "rollback" << latest << 3 << "catalogue-rollback" << "";
        QTest::newRow("index expired") << "expired" << latest << 3 << "catalogue-expired" << "";
        QTest::newRow("package changed after indexing") << "digest" << latest << 3 << "package-digest" << "";
        QTest::newRow("package cut short") << "truncated" << latest << 3 << "package-digest" << "";
        QTest::newRow("no release for these chips") << "other-chips" << latest << 3 << "catalogue-no-match" << "";
        QTest::newRow("older than running, not allowed") << "" << QStringList{QStringLiteral("--from-catalogue"), QStringLiteral("0.90")} << 3 << "catalogue-older" << "";
        // The station takes each gimbal's release the same way.
        QTest::newRow("station: latest") << "" << latest << 0 << "" << "1.07";
        QTest::newRow("station: index expired") << "expired" << latest << 3 << "catalogue-expired" << "";
        QTest::newRow("unsigned package, signatures required") << "" << (latest + QStringList{QStringLiteral("--require-signed")}) << 3 << "unsigned" << "";
    }
    void flashWritesOnlyWhatTheCatalogueGives()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QString, written);
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("XDG_CONFIG_HOME/Velmora/trusted-keys"))));
        QVERIFY(QFile::copy(QDir(keys.path()).filePath(QStringLiteral("maker.pub")),
                            home.filePath(QStringLiteral("XDG_CONFIG_HOME/Velmora/trusted-keys/maker.pub"))));

        // The maker's round: packages and a signed index, served over the loopback.
        TestHttpsServer server;
        QVERIFY(server.listen(QString()));
        const QString base = server.base(); // also once the server is closed
        const QString indexUrl = base + QStringLiteral("catalogue.json");
        QList<QJsonObject> releases;
        for (auto it = packages.cbegin(); it != packages.cend(); ++it) {
            const QString file = QStringLiteral("k5-%1.ptz").arg(it.key());
            const QStringList hardware = fault == QLatin1String("other-chips") ? QStringList{QStringLiteral("0101")}
                                                                              : QStringList{QStringLiteral("0101"), QStringLiteral("0102")};
            releases.append(CatalogueFixture::release(it.key(), QStringLiteral("stable"), it.value(), file, hardware));
            QByteArray served = it.value();
            if (fault == QLatin1String("digest"))
                served[200] = char(served[200] ^ 0x55);
            if (fault == QLatin1String("truncated"))
                served.truncate(served.size() / 2);
            server.routes.insert("/" + file.toLatin1(), {200, served, {}, -1});
        }
        const QDateTime expires = fault == QLatin1String("expired") ? QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC) : QDateTime();
        const QByteArray index = CatalogueFixture::index(42, releases, expires);
        const QString signer = fault == QLatin1String("stranger") ? QStringLiteral("stranger") : QStringLiteral("maker");
        const QByteArray signature = CatalogueFixture::writeSigned(QDir(home.path()), QStringLiteral("catalogue.json"), index, QDir(keys.path()), signer);
        QVERIFY(!signature.isEmpty());
        server.routes.insert("/catalogue.json", {200, index, {}, -1});
        server.routes.insert("/catalogue.json.minisig", {200, signature, {}, -1});
        if (fault == QLatin1String("rollback")) {
            QFile state(home.filePath(QStringLiteral("XDG_STATE_HOME/Velmora/catalogue-sequences.json")));
            QVERIFY(QDir().mkpath(QFileInfo(state).absolutePath()) && state.open(QIODevice::WriteOnly));
            state.write(QJsonDocument(QJsonObject{{indexUrl, 50}}).toJson());
        }
        if (fault == QLatin1String("kept")) {
            CliProcess fetch;
            QCOMPARE(run(home.path(), {QStringLiteral("catalogue"), QStringLiteral("fetch"), QStringLiteral("latest"), QStringLiteral("--hardware"),
                                       QStringLiteral("0101,0102"), QStringLiteral("--catalogue"), base}, &fetch), 0);
            server.close();
        }

        const QString flashDir = home.filePath(QStringLiteral("flash"));
        SimulatorProcess sim;
        QVERIFY(sim.start({QStringLiteral("--role"), QStringLiteral("bootloader"), QStringLiteral("--flash-dir"), flashDir}));
        CliProcess cli;
        const bool station = QByteArray(QTest::currentDataTag()).startsWith("station: ");
        cli.extraEnvironment.insert(QStringLiteral("VELMORA_VIRTUAL_PORTS"), sim.path());
        const QStringList command = station ? QStringList{QStringLiteral("station"), QStringLiteral("--count"), QStringLiteral("1")}
                                            : QStringList{QStringLiteral("flash"), QStringLiteral("--port"), sim.path()};
        QCOMPARE(run(home.path(), command + QStringList{QStringLiteral("--product"), QStringLiteral("0"), QStringLiteral("--catalogue"), base,
                                                        QStringLiteral("--json")} + options, &cli),
                 status);
        QString said;
        for (const QString &line : cli.outputLines()) {
            const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
            if (event.value(QLatin1String("event")).toString() == QLatin1String(station ? "done" : "summary"))
                said = event.value(QLatin1String("reason")).toString();
        }
        QCOMPARE(said, status == 0 ? QStringLiteral("success") : reason);

        const QStringList lines = sim.bootloaderLines();
        QVERIFY2(!lines.filter(QStringLiteral("GET_INFO")).isEmpty(), "the chips were listed first");
        if (status != 0) {
            // Nothing of a firmware reached the gimbal: no page, no CRC read, no RUN.
            QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("WRITE_PAGE|READ_CRC|^B RUN"))).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
            QVERIFY(!cli.errors().isEmpty());
        } else {
            QString mismatch;
            QVERIFY2(flashHoldsImages(flashDir, images.value(written), &mismatch), qPrintable(mismatch));
            QTRY_VERIFY(sim.bootloaderLines().contains(QStringLiteral("B RUN")));
        }

        // One record, under its outcome word, with the catalogue as far as it was known.
        const QString journal = home.filePath(QStringLiteral("journal.sqlite"));
        const QList<QJsonObject> records = journalRecords(journal, {QStringLiteral("--outcome"), status == 0 ? QStringLiteral("success") : reason});
        QCOMPARE(records.size(), 1);
        const QJsonObject origin = records.first().value(QLatin1String("catalogue")).toObject();
        QCOMPARE(origin.value(QLatin1String("url")).toString(), indexUrl);
        const QJsonArray chips = records.first().value(QLatin1String("chips")).toArray();
        QCOMPARE(chips.size(), 2);
        for (const QJsonValue &chip : chips)
            QCOMPARE(chip.toObject().value(QLatin1String("result")).toString(), status == 0 ? QStringLiteral("written") : QStringLiteral("not-reached"));
        if (status != 0) {
            QCOMPARE(records.first().value(QLatin1String("pagesWritten")).toInt(), 0);
            return;
        }
        QCOMPARE(origin, (QJsonObject{{QStringLiteral("url"), indexUrl}, {QStringLiteral("sequence"), 42},
                                      {QStringLiteral("version"), written}, {QStringLiteral("channel"), QStringLiteral("stable")}}));
        QCOMPARE(records.first().value(QLatin1String("package")).toObject().value(QLatin1String("sha256")).toString(),
                 QString::fromLatin1(QCryptographicHash::hash(packages.value(written), QCryptographicHash::Sha256).toHex()));
        // Named by its release, not by the digest it was kept under.
        QCOMPARE(records.first().value(QLatin1String("package")).toObject().value(QLatin1String("name")).toString(),
                 QStringLiteral("k5-%1.ptz").arg(written));
        CliProcess text;
        text.extraEnvironment.insert(QStringLiteral("VELMORA_JOURNAL_FILE"), journal);
        QCOMPARE(text.run({QStringLiteral("journal")}), 0);
        QVERIFY2(text.outputLines().value(0).contains(QStringLiteral("update k5-%1.ptz %1 (catalogue, stable)").arg(written)),
                 qPrintable(text.outputLines().value(0)));
        // The same in the CSV listing's catalogue columns (then the measurements and the unit serial).
        CliProcess list;
        list.extraEnvironment.insert(QStringLiteral("VELMORA_JOURNAL_FILE"), journal);
        QCOMPARE(list.run({QStringLiteral("journal"), QStringLiteral("--csv")}), 0);
        const QStringList csv = list.outputLines();
        QCOMPARE(csv.size(), 2);
        QVERIFY(csv.at(0).endsWith(QLatin1String(",catalogue_url,catalogue_sequence,catalogue_version,catalogue_channel,measurements,unit_serial")));
        QVERIFY2(csv.at(1).endsWith(QStringLiteral(",%1,42,%2,stable,,").arg(indexUrl, written)), qPrintable(csv.at(1)));
    }
};

QTEST_MAIN(CatalogueFlashTest)
#include "tst_catalogue_flash.moc"
