// Decoding Gmail's history and metadata answers, and a whole history call against a loopback
// server that takes 20 ms per answer: with 12 metadata requests in flight, 1,000 changed
// messages ideally take 1,000 / 12 × 20 ms ≈ 1.67 s.
#include "core/gmail/FixedTokenProvider.h"
#include "core/gmail/RealGmailService.h"
#include "tests/support/LoopbackHttpServer.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <memory>

namespace {

using namespace corvane;

// Builds JSON bodies shaped like Gmail's answers and times two things with them: decoding alone,
// and a whole `history` call through the real client. `historyPage` and `metadataAnswer` feed both
// the decoding benchmarks and the loopback server, so both work on the same shapes. Bodies for the
// decoding benchmarks are made before their loops, while the server makes each metadata answer as
// it is asked for.
std::string historyPage(int entries) {
    nlohmann::json history = nlohmann::json::array();
    for (int i = 0; i < entries; ++i) {
        // Each entry gets its own id, from 18c1000000 upwards, so 1,000 entries name 1,000
        // different messages.
        std::string id = "18c" + std::to_string(1'000'000 + i);
        nlohmann::json message{{"id", id}, {"threadId", "t" + id}, {"labelIds", {"INBOX", "UNREAD"}}};
        nlohmann::json record{{"id", std::to_string(900'000 + i)}, {"messages", {message}}};
        // Every third record is a label change and the rest are new messages: of 500 records, 167
        // go under `labelsAdded` and 333 under `messagesAdded`. The loopback benchmark expects
        // both kinds to end up in `delta.added`.
        record[i % 3 == 0 ? "labelsAdded" : "messagesAdded"] = {
            {{"message", message}, {"labelIds", {"INBOX"}}}};
        history.push_back(record);
    }
    return nlohmann::json{{"history", history}, {"historyId", "987654"}}.dump();
}

// Only the id and the thread id vary, so each answer costs about the same to decode.
std::string metadataAnswer(const std::string& id) {
    return nlohmann::json{{"id", id},
                          {"threadId", "t" + id},
                          {"labelIds", {"INBOX", "CATEGORY_UPDATES", "Label_12"}},
                          {"snippet", "Your invoice for June is ready to view in the billing console"},
                          {"historyId", "987600"},
                          {"internalDate", "1780614000123"},
                          {"sizeEstimate", 20480},
                          {"payload",
                           {{"mimeType", "multipart/alternative"},
                            {"headers",
                             {{{"name", "Subject"}, {"value", "June platform invoice"}},
                              {{"name", "From"}, {"value", "\"Acme Billing\" <billing@acme.example>"}},
                              {{"name", "To"}, {"value", "Demo User <demo@corvane.example>"}},
                              {{"name", "Date"}, {"value", "Thu, 04 Jun 2026 23:40:00 +0100"}}}}}}}
        .dump();
}

void BM_DecodeHistoryPage500(benchmark::State& state) {
    const std::string body = historyPage(500);
    for (auto _ : state) {
        auto page = decodeGmailBody<GmailHistoryListResponse>(body);
        benchmark::DoNotOptimize(page);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeHistoryPage500)->Unit(benchmark::kMillisecond);

void BM_DecodeMetadataAnswers500(benchmark::State& state) {
    std::vector<std::string> bodies;
    for (int i = 0; i < 500; ++i)
        bodies.push_back(metadataAnswer("18c" + std::to_string(i)));
    for (auto _ : state) {
        for (const auto& body : bodies) {
            // Both steps are timed: parsing the JSON into the resource, and turning that into
            // metadata.
            auto metadata = makeMessageMetadata(decodeGmailBody<GmailMessageResource>(body));
            benchmark::DoNotOptimize(metadata);
        }
    }
    // The 500 has to match the number of bodies built above, or the rate per item is wrong.
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_DecodeMetadataAnswers500)->Unit(benchmark::kMillisecond);

void BM_HistoryOf1000AgainstSlowLoopback(benchmark::State& state) {
    constexpr int changed = 1000;
    const std::string page = historyPage(changed);
    // The handler refers to `page`, which is declared earlier and so outlives the server.
    testing::LoopbackHttpServer server(
        [&](const testing::LoopbackRequest& request) {
            // A path that doesn't end in /history is taken as a metadata request, with its last
            // segment as the id: one ending in /messages/18c1000005 is answered for 18c1000005.
            testing::LoopbackResponse response =
                request.path.ends_with("/history")
                    ? testing::LoopbackResponse::json(200, page)
                    : testing::LoopbackResponse::json(
                          200, metadataAnswer(request.path.substr(request.path.rfind('/') + 1)));
            // The history answer is delayed as well, a wait that the ideal time leaves out.
            response.delay = std::chrono::milliseconds{20};
            return response;
        },
        64);
    FixedTokenProvider tokens("bench-token");
    auto client = std::make_shared<GmailAPIClient>(tokens, HttpClient::shared(), server.url("gmail/v1/"),
                                                   GmailAPIRetryPolicy::standard(), SystemClock::shared(),
                                                   SystemGmailAPIRandomSource::shared());
    RealGmailService service(client);
    for (auto _ : state) {
        auto delta = service.history("bench@example.com", "1");
        // Reports an error when messages are missing, so an incomplete run can't pass for a fast
        // one.
        if (delta.added.size() != changed)
            state.SkipWithError("history lost messages");
    }
    const double ideal = changed / 12.0 * 0.020;
    state.counters["ideal_s"] = ideal;
    // An inverted rate gives elapsed time divided by this value, that is, how many times the ideal
    // the call took. Three calls of 2 s give 6 / (1.67 × 3) ≈ 1.2.
    state.counters["x_ideal"] = benchmark::Counter(ideal * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The calls mostly wait for the server, so wall time has to be used: CPU time would make `x_ideal`
// far too small.
BENCHMARK(BM_HistoryOf1000AgainstSlowLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
