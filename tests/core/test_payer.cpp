// The payer-communication layer without windows: the notice of a notification
// printed from its template and read back with pdftotext, the requests and
// answers of the notification, message and register operations, and the mail
// hand-off through a stand-in xdg-email that records its arguments.
#include "payer/NotificationPrint.h"
#include "payer/PayerMail.h"
#include "payer/PayerMessages.h"
#include "report/PdfOutput.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <pugixml.hpp>

using namespace velaris;
using namespace velaris::payer;

namespace {

// Starts the tool, waits up to 60 seconds and returns only its standard output as UTF-8; standard
// error and the exit code are dropped, so a tool that cannot start gives an empty string.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// With "-" as the output name pdftotext writes the text to standard output; simplified() folds
// every run of blanks and line breaks to one blank, so a value broken over two lines of its box
// still matches.
QString pdfText(const QString &pdf) { return run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).simplified(); }

int pageCount(const QString &pdf)
{
    // MultilineOption lets ^ match at the start of each line of pdfinfo's report, not only the
    // first.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
                                          .match(run(QStringLiteral("pdfinfo"), {pdf}));
    // -1 when no "Pages:" line was found, e.g. an unreadable file, so a comparison with a real
    // page count fails instead of passing.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString valueOf(const report::TNameValues &values, const QString &name)
{
    // Returns the first pair with that name; a name listed twice yields only its first value.
    for (const auto &v : values)
        if (v.first == name)
            return v.second;
    return QStringLiteral("<none>");
}

// The element's text of a request document.
QString requestValue(const QString &request, const char *name)
{
    pugi::xml_document doc;
    const QByteArray b = request.toUtf8();
    // The request is parsed from its UTF-8 bytes; reading it back through a parser shows that
    // whatever was escaped on writing comes back as typed.
    doc.load_buffer(b.constData(), size_t(b.size()));
    // child() of the root element; when no element of that name exists pugixml gives an empty
    // text, so the result is an empty string.
    return QString::fromUtf8(doc.document_element().child(name).text().get());
}

// A stand-in for xdg-email in its own folder: records its arguments, one a
// line, and ends with the exit code given.
QString fakeXdgEmail(const QTemporaryDir &dir, int exitCode)
{
    // The script is named xdg-email so that a PATH lookup of that name finds it in this folder.
    const QString path = dir.filePath(QStringLiteral("xdg-email"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The script writes each argument it gets on a line of its own into args.txt, replacing that
    // file on each run, then exits with the given code; an argument holding line breaks spreads
    // over several lines.
    f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1\"\nexit %2\n")
                .arg(dir.filePath(QStringLiteral("args.txt")))
                .arg(exitCode)
                .toUtf8());
    f.close();
    // Owner execute permission is required, or the lookup on PATH would not run the file.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The caller gets the path of the recorded arguments, not of the script.
    return dir.filePath(QStringLiteral("args.txt"));
}

} // namespace

class TestPayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notificationValues_inTheirOrder()
    {
        const QHash<QString, QString> fields = {
            {QStringLiteral("DOCUMENT_NUMBER"), QStringLiteral("17")},       {QStringLiteral("P1_BUYER_INN"), QStringLiteral("190123455")},
            {QStringLiteral("P1_02_BUYER_NAME"), QStringLiteral("ЗАО «Ромашка»")}, {QStringLiteral("P1_REG_DATE"), QStringLiteral("2016-07-01")},
            {QStringLiteral("P2_REG_NUM"), QStringLiteral("1010000123")},   {QStringLiteral("P2_REG_DATE"), QStringLiteral("05.07.2016")},
            {QStringLiteral("P2_NDS_TOTAL_SUM"), QStringLiteral("2 469.14")}, {QStringLiteral("P2_EXCISE_TOTAL_SUM"), QStringLiteral("82.00")},
            {QStringLiteral("P2_INSPECTOR_NAME"), QStringLiteral("Жук А. Б.")}, {QStringLiteral("p2_inspector_post"), QStringLiteral("Старший инспектор")},
        };
        TNotificationPrintInput in;
        // Field is a lookup by name; any name missing from the hash gives an empty string.
        in.Field = [&](const QString &name) { return fields.value(name); };
        in.InspectionName = QStringLiteral("ИМНС по Центральному району г. Минска");
        in.InspectionCode = QStringLiteral("101");
        in.AcceptDate = QStringLiteral("2016-07-12");
        // Today is fixed so that DATA_FORM is known in advance: 2016-07-20 prints as 20.07.2016.
        in.Today = QDate(2016, 7, 20);
        const report::TNameValues values = NotificationValues(in);
        QStringList names;
        for (const auto &v : values)
            names << v.first;
        // QStringList comparison checks order as well as content; the acceptance date appears
        // twice, under INSP_ACCEPT_DATE and INSP_ACCEPT_DATE_1.
        QCOMPARE(names, QStringList({"DATA_FORM", "DOCUMENT_NUMBER", "P1_BUYER_INN", "P1_02_BUYER_NAME", "P1_REG_DATE",
                                     "INSPECTION_NAME", "P2_REG_NUM", "P2_REG_DATE", "INSP_ACCEPT_DATE", "P2_NDS_TOTAL_SUM",
                                     "P2_EXCISE_TOTAL_SUM", "P2_INSPECTOR_NAME", "P2_INSPECTOR_POST", "INSP_ACCEPT_DATE_1"}));
        QCOMPARE(valueOf(values, "DATA_FORM"), QStringLiteral("20.07.2016"));
        // The ISO date 2016-07-01 is turned into 01.07.2016, while P2_REG_DATE, already in
        // day.month.year form, is expected unchanged in the PDF.
        QCOMPARE(valueOf(values, "P1_REG_DATE"), QStringLiteral("01.07.2016"));
        // The inspection name is followed by its code in brackets: "101" becomes " (код 101)".
        QCOMPARE(valueOf(values, "INSPECTION_NAME"), QStringLiteral("ИМНС по Центральному району г. Минска (код 101)"));
        QCOMPARE(valueOf(values, "INSP_ACCEPT_DATE"), QStringLiteral("12.07.2016"));
        QCOMPARE(valueOf(values, "INSP_ACCEPT_DATE_1"), QStringLiteral("12.07.2016"));
        // The hash holds the post only under the lower-case key p2_inspector_post, so this value
        // can appear only if that lower-case name is asked of Field; it is then given out under
        // P2_INSPECTOR_POST.
        QCOMPARE(valueOf(values, "P2_INSPECTOR_POST"), QStringLiteral("Старший инспектор"));

        // The notice read back: one page with every value where its name stands.
        QTemporaryDir out;
        QString error;
        // On success the PDF's path comes back; on failure an empty path and the reason in error.
        const QString pdf = ExportNotification(values, QStringLiteral(VELARIS_DATA_DIR), out.path(), false, error);
        QVERIFY2(!pdf.isEmpty(), qPrintable(error));
        QCOMPARE(pageCount(pdf), 1);
        const QString text = pdfText(pdf);
        for (const QString &expected : {QStringLiteral("УВЕДОМЛЕНИЕ"), QStringLiteral("ЗАО «Ромашка»"), QStringLiteral("190123455"),
                                        QStringLiteral("1010000123"), QStringLiteral("05.07.2016"), QStringLiteral("12.07.2016"),
                                        QStringLiteral("2 469.14"), QStringLiteral("82.00"), QStringLiteral("Жук А. Б."),
                                        QStringLiteral("Старший инспектор"), QStringLiteral("(код 101)"), QStringLiteral("20.07.2016")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" in: ") + text));

        // Without an acceptance date the places stay empty (the row had none).
        in.AcceptDate.clear();
        QCOMPARE(valueOf(NotificationValues(in), "INSP_ACCEPT_DATE"), QString());
    }

    void notification_missingTemplateNamed()
    {
        QTemporaryDir data, out;
        QString error;
        // The fresh data folder holds no template, so the export must fail.
        QVERIFY(ExportNotification({}, data.path(), out.path(), false, error).isEmpty());
        QVERIFY2(error.contains(QStringLiteral("uvedomlenie.xml")), qPrintable(error));
        // A failed export leaves nothing behind in the output folder.
        QVERIFY(QDir(out.path()).isEmpty());
    }

    void notificationTypes_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("items");
        // Each item is the code and the notification name joined by a hyphen.
        QTest::newRow("root result") << "<result><t code=\"1\" notification=\"Лично\"/><t code=\"4\" notification=\"Отказ\"/></result>"
                                     << QStringList{"1-Лично", "4-Отказ"};
        // Result elements may sit under another root and are matched whatever the letter case of
        // their name.
        QTest::newRow("results under a root, any case")
            << "<answer><RESULT><t code=\"2\" notification=\"Почтой\"/></RESULT><Result><t code=\"3\" notification=\"Кабинет\"/></Result></answer>"
            << QStringList{"2-Почтой", "3-Кабинет"};
        QTest::newRow("no types") << "<result/>" << QStringList{};
        QTest::newRow("messages are no types") << "<result><error_msg/><t code=\"1\" notification=\"Лично\"/></result>"
                                               << QStringList{"1-Лично"};
        // Malformed XML yields no types at all, not an error.
        QTest::newRow("not xml") << "<result" << QStringList{};
    }
    void notificationTypes()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, items);
        QStringList got;
        for (const auto &[code, name] : NotificationTypes(answer))
            got << NotificationItem(code, name);
        QCOMPARE(got, items);
        for (const QString &item : items)
            QCOMPARE(NotificationCode(item), item.section(u'-', 0, 0));
    }

    void requests_escapeWhatWasTyped()
    {
        // The text holds each XML special character (&, <, >, double and single quote), so reading
        // the request back shows each one escaped.
        const QString text = QStringLiteral("Счёт & CMR <№ 5> \"срочно\" O'Neil");
        const QString send = SendMessageRequest(QStringLiteral("190123455"), text);
        QVERIFY(send.startsWith(kRequestDeclaration + QStringLiteral("<registry_document><unp>")));
        QCOMPARE(requestValue(send, "message"), text);
        QCOMPARE(requestValue(send, "unp"), QStringLiteral("190123455"));
        const QString add = AddFormalizedMessageRequest(text, QStringLiteral("101"), QStringLiteral("7"));
        QCOMPARE(requestValue(add, "message_Text"), text);
        QCOMPARE(requestValue(add, "code_inspection"), QStringLiteral("101"));
        QCOMPARE(requestValue(add, "user_id"), QStringLiteral("7"));
        // The "<" in the id has to be escaped as well, or the request would not parse.
        QCOMPARE(requestValue(DeleteFormalizedMessageRequest(QStringLiteral("3<")), "id_message"), QStringLiteral("3<"));
        const QString note = NotificationRequest(QStringLiteral("42"), QStringLiteral("2016-07-20"), QStringLiteral("4"));
        QCOMPARE(requestValue(note, "decl_id"), QStringLiteral("42"));
        QCOMPARE(requestValue(note, "notification_date"), QStringLiteral("2016-07-20"));
        QCOMPARE(requestValue(note, "notification_type"), QStringLiteral("4"));
        QCOMPARE(requestValue(RegisterSearchByUnp(QStringLiteral("19'0")), "UNP"), QStringLiteral("19'0"));
        // Blanks are no text; the text sent keeps its inner line breaks.
        QCOMPARE(MessageText(QStringLiteral(" \r\n\t  ")), QString());
        // Only the outer blanks are trimmed; the inner \r\n stays as typed.
        QCOMPARE(MessageText(QStringLiteral("  a\r\nb  ")), QStringLiteral("a\r\nb"));
    }

    void formalizedMessages_rows()
    {
        // The error_msg element is not a message, so it neither becomes a row nor counts towards
        // the row numbers.
        const QList<TFormalizedMessage> rows = FormalizedMessages(QStringLiteral(
            "<result><error_msg/><message id=\"5\" message_text=\"Первое\" creation_date=\"01.07.2016\" user_id=\"7\""
            " code_inspection=\"101\"/><message id=\"9\" message_text=\"Второе\"/></result>"));
        QCOMPARE(rows.size(), 2);
        // RowNum is a running number from 1 over the message elements, not the message's id.
        QCOMPARE(rows.at(0).RowNum, QStringLiteral("1"));
        QCOMPARE(rows.at(0).Id, QStringLiteral("5"));
        QCOMPARE(rows.at(0).MessageText, QStringLiteral("Первое"));
        QCOMPARE(rows.at(0).CreationDate, QStringLiteral("01.07.2016"));
        QCOMPARE(rows.at(0).UserId, QStringLiteral("7"));
        QCOMPARE(rows.at(0).CodeInspection, QStringLiteral("101"));
        QCOMPARE(rows.at(1).RowNum, QStringLiteral("2"));
        // An attribute the element lacks gives an empty field.
        QCOMPARE(rows.at(1).CreationDate, QString());
        QVERIFY(FormalizedMessages(QStringLiteral("<result/>")).isEmpty());

        const QList<TTaxpayer> payers = Taxpayers(QStringLiteral(
            "<result><row cunp=\"190123455\" vnaimp=\"ЗАО «Ромашка»\" vpadres=\"г. Минск\" nmns=\"101\"/><row cunp=\"100000007\"/></result>"));
        QCOMPARE(payers.size(), 2);
        QCOMPARE(payers.first().Name, QStringLiteral("ЗАО «Ромашка»"));
        QCOMPARE(payers.first().Address, QStringLiteral("г. Минск"));
        QCOMPARE(payers.first().Inspection, QStringLiteral("101"));
        // ResultText is the root's own text; the error_msg child adds nothing, and with no text
        // the result is empty.
        QCOMPARE(ResultText(QStringLiteral("<result>Уведомление записано<error_msg/></result>")), QStringLiteral("Уведомление записано"));
        QCOMPARE(ResultText(QStringLiteral("<result><error_msg/></result>")), QString());
    }

    // The real launcher: xdg-email found on the path gets the message; an
    // exit code of failure, or no xdg-email at all, means no mail program.
    void launchMail_throughXdgEmail()
    {
        QTemporaryDir bin;
        const QByteArray oldPath = qgetenv("PATH");
        // The temporary folder comes first on PATH, so the script written there is found before
        // any other xdg-email.
        qputenv("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
        // The subject gets "Заявление " before the file name, and the body lines are joined with
        // line breaks, as the recorded arguments show.
        const TMailItem mail{MailSubject(QStringLiteral("190123455_17_01_07_2016.xml")),
                             MailBody({QStringLiteral("Неверная дата"), QStringLiteral("Не заполнено поле 5")}),
                             {QStringLiteral("/tmp/a b.xml"), QStringLiteral("/tmp/a b.pdf")}};
        // None on the path.
        QVERIFY(!LaunchMail(mail));

        // Writing the script only now lets the first call above run with no xdg-email in that
        // folder.
        const QString args = fakeXdgEmail(bin, 0);
        // An exit code of 0 counts as a successful hand-off.
        QVERIFY(LaunchMail(mail));
        QFile f(args);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString recorded = QString::fromUtf8(f.readAll());
        // --utf8 comes first, then subject, body and one --attach per file in order; the empty
        // line after --body means the body itself begins with a line break, and a path with a
        // blank stays a single argument.
        QCOMPARE(recorded, QStringLiteral("--utf8\n--subject\nЗаявление 190123455_17_01_07_2016.xml\n--body\n\nНеверная дата\nНе заполнено поле 5\n"
                                          "--attach\n/tmp/a b.xml\n--attach\n/tmp/a b.pdf\n"));
        f.close();

        fakeXdgEmail(bin, 3); // "a required tool could not be found": no mail program set up
        QVERIFY(!LaunchMail(mail));
        // The caller's PATH is put back so later tests see the environment they started with.
        qputenv("PATH", oldPath);
    }
};

// QTEST_MAIN builds the application and runs every private slot in order; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestPayer)
#include "test_payer.moc"
