// The service client's cost per user action on loopback: 1,000 actions
// (initialize plus one small operation each, as every call site does) through
// TServiceClient, against the same 2,000 POSTs made with libcurl directly over
// one connection, in the same run and against the same small HTTP server.
// Prints the ratio client / direct (target: 1.3 or less).
#include "service/ServiceCall.h"
#include "service/SoapEnvelope.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <cstdio>
#include <map>
#include <thread>

using namespace velaris;

namespace {

// Actions per iteration: BM_ServiceClient makes this many getSetting calls, BM_CurlDirect twice as
// many POSTs.
constexpr int kActions = 1000;

class LoopbackServer
{
public:
    LoopbackServer()
    {
        const QString setting = QStringLiteral("<result><setting_value>https://reports.local/</setting_value></result>");
        // Both answers are built once as real SOAP envelopes, so the handler only copies a
        // prepared string and the server's own work stays small and equal for both sides.
        m_initialize = soap::buildResponse(*findOperation(u"initialize"), QStringLiteral("<result>1</result>")).toStdString();
        m_getSetting = soap::buildResponse(*findOperation(u"getSetting"), setting).toStdString();
        // A large keep-alive limit lets a single connection carry every request of a run instead
        // of being closed and reopened.
        m_server.set_keep_alive_max_count(1000000);
        m_server.set_tcp_nodelay(true); // else the answer waits for a delayed acknowledgement
        m_server.Post("/ws", [this](const httplib::Request &req, httplib::Response &res) {
            // Chooses the answer by looking for ":initialize " in the request body; every other
            // body receives the getSetting answer.
            const bool init = req.body.find(":initialize ") != std::string::npos;
            res.set_content(init ? m_initialize : m_getSetting, "text/xml; charset=utf-8");
        });
        // Binds to a free port on loopback; url() builds the address from it.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits until the listening thread is serving so the first benchmark does not connect too
        // early.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer()
    {
        // stop() makes listen_after_bind return, after which the thread can be joined.
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/ws"; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::string m_initialize, m_getSetting;
    int m_port = 0;
};

LoopbackServer *server = nullptr;

const QString &settingParams()
{
    static const QString p = QStringLiteral("<params><user_id>17</user_id><setting_code>REPORT_URL</setting_code></params>");
    return p;
}

void BM_ServiceClient(benchmark::State &state)
{
    TServiceClient client;
    client.BindService(QString::fromStdString(server->url()));
    for (auto _ : state) {
        for (int i = 0; i < kActions; ++i) {
            TServiceAnswer answer;
            // A failed call or an empty setting_value stops the run with an error, so a time is
            // only reported when the answer was parsed.
            if (failed(client.Call(Op::getSetting, {settingParams()}, answer))
                || answer.value(QStringLiteral("setting_value")).isEmpty()) {
                state.SkipWithError("call failed");
                return;
            }
        }
    }
    state.counters["actions"] = kActions;
}

// Only counts the received bytes into the string; returning size * count tells libcurl that all of
// them were handled, otherwise the transfer would fail.
size_t sink(char *, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(size * count, ' ');
    return size * count;
}

void BM_CurlDirect(benchmark::State &state)
{
    // The two request bodies are built once, outside the timing.
    const std::string init = soap::buildRequest(*findOperation(u"initialize"), {}).toStdString();
    const std::string call = soap::buildRequest(*findOperation(u"getSetting"), {settingParams()}).toStdString();
    CURL *curl = curl_easy_init();
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "SOAPAction: \"gzip\"");
    headers = curl_slist_append(headers, "Content-Type: text/xml");
    const std::string url = server->url();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    for (auto _ : state) {
        // Even i sends initialize and odd i sends getSetting, so 2,000 POSTs pair up as 1,000
        // actions on the one reused easy handle and connection.
        for (int i = 0; i < 2 * kActions; ++i) {
            const std::string &request = i % 2 ? call : init;
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(request.size()));
            // Cleared per POST so the buffer does not grow across the run.
            body.clear();
            if (curl_easy_perform(curl) != CURLE_OK) {
                state.SkipWithError("post failed");
                break;
            }
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    state.counters["posts"] = 2 * kActions;
}

// Keeps the best time per iteration of each kind to print the ratio. The
// rounds alternate, so a busy moment of the machine hits both sides alike.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            // Cuts the name at '/', dropping "/round:N", so every round of a benchmark shares one
            // key and only its fastest is kept.
            const std::string kind = r.run_name.function_name.substr(0, r.run_name.function_name.find('/'));
            // The real time per iteration in the benchmark's unit, milliseconds here.
            const double t = r.GetAdjustedRealTime();
            if (!best.count(kind) || t < best[kind])
                best[kind] = t;
        }
    }
    std::map<std::string, double> best;
};

constexpr int kRounds = 5;

} // namespace

int main(int argc, char **argv)
{
    // Must come before any easy handle is created in BM_CurlDirect.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    LoopbackServer loopback;
    server = &loopback;
    benchmark::Initialize(&argc, argv);
    for (int round = 1; round <= kRounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        // Registered in alternating pairs, so the run order goes client, curl, client, curl across
        // the five rounds, two iterations each.
        benchmark::RegisterBenchmark(("BM_ServiceClient" + suffix).c_str(), BM_ServiceClient)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
        benchmark::RegisterBenchmark(("BM_CurlDirect" + suffix).c_str(), BM_CurlDirect)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = reporter.best["BM_ServiceClient"];
    const double direct = reporter.best["BM_CurlDirect"];
    // Reported only when both kinds produced a time; e.g. client 260 ms and curl 200 ms give
    // 1.300, right at the target.
    if (ours > 0 && direct > 0)
        std::printf("1,000 actions, best of %d rounds: client %.1f ms, libcurl directly %.1f ms; ratio %.3f (target 1.3 or less)\n",
                    kRounds, ours, direct, ours / direct);
    // Cleared before loopback is destroyed at the end of main.
    server = nullptr;
    return 0;
}
