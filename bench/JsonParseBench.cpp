// Parsing with the nesting bound against nlohmann's plain parse of the same bytes.
//
//   json_parse_bench [objects=50000] [rounds=9]
//
// A reply of `objects` task-like records, parsed by the app's bounded parse and by the
// plain parse, alternately, `rounds` times each; the medians and their ratio are printed.
// For reference, the same bytes through a parse callback that counts the depth (the other
// way to bound nesting with nlohmann), once. Then two hostile 10 MB replies: an array of
// empty objects, "[{},{},…]", and "{},{},…" repeated, each parsed once by the bounded parse.

#include "api/JsonCoding.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace kestrik;
using Clock = std::chrono::steady_clock;

namespace {

QByteArray records(int count)
{
    json::Json tasks = json::Json::array();
    for (int i = 0; i < count; ++i) {
        tasks.push_back({{"id", "t" + std::to_string(i)},
                         {"name", "Task number " + std::to_string(i)},
                         {"status", {{"status", "open"}, {"color", "#d3d3d3"}}},
                         {"due_date", std::to_string(1700000000000LL + i)},
                         {"tags", json::Json::array({"home", "later"})},
                         {"priority", nullptr}});
    }
    return QByteArray::fromStdString(json::Json{{"tasks", tasks}}.dump());
}

double millisecondsOf(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Keeps the optimiser from dropping a parse whose result is unused.
std::size_t sink = 0;

} // namespace

int main(int argc, char *argv[])
{
    const int objects = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 9);

    const QByteArray bytes = records(objects);
    std::vector<double> bounded;
    std::vector<double> plain;
    for (int round = 0; round < rounds; ++round) {
        bounded.push_back(millisecondsOf([&] { sink += json::parse(bytes).size(); }));
        plain.push_back(millisecondsOf([&] { sink += json::Json::parse(bytes.constBegin(), bytes.constEnd()).size(); }));
    }
    std::printf("%d records, %.1f MB, median of %d rounds\n", objects, bytes.size() / 1e6, rounds);
    std::printf("  bounded parse          %8.1f ms\n", median(bounded));
    std::printf("  plain nlohmann parse   %8.1f ms\n", median(plain));
    std::printf("  ratio                  %8.2f\n", median(bounded) / median(plain));

    const json::Json::parser_callback_t callback = [](int depth, json::Json::parse_event_t event, json::Json &) {
        if ((event == json::Json::parse_event_t::object_start || event == json::Json::parse_event_t::array_start)
            && depth >= json::maximumNestingDepth) {
            throw json::NestingTooDeepError("too deep");
        }
        return true;
    };
    std::printf("  depth-counting callback%8.1f ms (once)\n", millisecondsOf([&] {
                    sink += json::Json::parse(bytes.constBegin(), bytes.constEnd(), callback).size();
                }));

    const auto hostile = [](const char *name, const QByteArray &reply) {
        std::string outcome = "parsed";
        const double ms = millisecondsOf([&] {
            try {
                sink += json::parse(reply).size();
            } catch (const json::DecodingError &) {
                outcome = "refused";
            }
        });
        std::printf("%-28s %.1f MB: %s in %.1f ms\n", name, reply.size() / 1e6, outcome.c_str(), ms);
    };
    const qsizetype tenMegabytes = 10 * 1000 * 1000;
    QByteArray array = "[";
    while (array.size() < tenMegabytes) {
        array += "{},";
    }
    array += "{}]";
    hostile("[{},{},…]", array);
    hostile("{},{},…", array.mid(1, array.size() - 2));
    return sink == 0 ? 1 : 0;
}
