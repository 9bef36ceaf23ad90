// fennrake-host serve as a child process, spoken to over HTTP as a browser (or an intruder)
// would: requests for another host name or without the token are refused before anything else;
// events that cannot be made into a dialog step (malformed, unknown or ghosted controls, out of
// turn) are refused and never reach the module; only the page that claimed the dialog may send
// events; SIGTERM stops the server cleanly.
#include <gtest/gtest.h>

#include <set>

#include "sim/formats/scene_file.h"
#include "sim/host.h"
#include "tests/cli/program.h"
#include "tests/cli/serve_fixture.h"

namespace {

using namespace serve_test;

TEST_F(ServeHttp, AnswersOnlyItsOwnAddressWithTheToken) {
    const std::string token = server_->token();
    EXPECT_EQ(token.size(), 32u);  // 128 bits in hex
    const std::string port = std::to_string(server_->port());
    struct Case {
        const char* what;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    const std::vector<Case> cases = {
        {"the page with the token", "/?token=" + token, {}, 200},
        {"the page by localhost", "/?token=" + token, {{"Host", "localhost:" + port}}, 200},
        {"the state with the header", "/api/state", {{"X-Fennrake-Token", token}}, 200},
        {"the page without a token (it holds none)", "/", {}, 200},
        {"the state without a token", "/api/state", {}, 403},
        {"a download without a token", "/api/download?what=script&run=1", {}, 403},
        {"a wrong token", "/?token=" + std::string(32, '0'), {}, 403},
        {"the token cut short", "/?token=" + token.substr(0, 31), {}, 403},
        {"the token with more", "/?token=" + token + "0", {}, 403},
        {"a wrong header token", "/api/state", {{"X-Fennrake-Token", "x" + token}}, 403},
        {"another host name", "/?token=" + token, {{"Host", "evil.example:" + port}}, 421},
        {"another port", "/?token=" + token, {{"Host", "127.0.0.1:1"}}, 421},
        {"no port", "/?token=" + token, {{"Host", "127.0.0.1"}}, 421},
        {"a rebound name",
         "/api/state",
         {{"Host", "127.0.0.1.nip.io:" + port}, {"X-Fennrake-Token", token}},
         421},
        {"an unknown download", "/api/download?what=passwd&run=1&token=" + token, {}, 404},
        {"a run that never was", "/api/download?what=script&run=9&token=" + token, {}, 404},
    };
    for (const Case& c : cases) {
        const auto reply = server_->get(c.path, c.headers);
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, c.status) << c.what << ": " << reply->body;
        if (c.status == 200 && (c.path == "/" || c.path.rfind("/?", 0) == 0)) {
            EXPECT_NE(reply->body.find("<!DOCTYPE html>"), std::string::npos) << c.what;
            EXPECT_NE(reply->get_header_value("Content-Security-Policy").find("default-src 'none'"),
                      std::string::npos);
        }
        if (c.status == 200) {
            EXPECT_EQ(reply->get_header_value("X-Content-Type-Options"), "nosniff") << c.what;
        }
        if (c.status == 403 || c.status == 421) {
            EXPECT_EQ(reply->body.find("<html"), std::string::npos) << c.what;
            EXPECT_EQ(reply->body.find(token), std::string::npos) << c.what;
        }
    }
    // A refused claim leaves the dialog free for the page with the token.
    const auto stolen = server_->post("/api/session", "", {{"X-Fennrake-Token", "0"}});
    ASSERT_TRUE(stolen);
    EXPECT_EQ(stolen->status, 403);
    EXPECT_FALSE(server_->claim().empty());
}

TEST_F(ServeHttp, OnePageHoldsTheDialog) {
    const auto early = server_->event("", R"({"type":"key","key":49})");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->status, 409);  // no page has claimed the dialog yet
    const std::string session = server_->claim();
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(server_->claim(), "");  // a second tab
    for (const std::string& other : {std::string(""), std::string(32, 'f'), session + "0"}) {
        const auto reply = server_->event(other, R"({"type":"key","key":49})");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 409) << other;
    }
    EXPECT_TRUE(steps().empty());
    const auto mine = server_->event(session, R"({"type":"key","key":49})");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->status, 200) << mine->body;
    EXPECT_EQ(steps(), std::vector<std::string>{"key 0x31"});
}

// The page that holds the dialog renews its lease while open and gives it back when closed;
// only then may another page take the dialog over, and the old lease is refused from then on.
TEST_F(ServeHttp, ANewPageTakesTheDialogOverOnceTheOldOneSaidGoodbye) {
    const std::string first = server_->claim();
    ASSERT_FALSE(first.empty());
    auto call = [&](const std::string& path, const std::string& session) {
        const auto reply = server_->post(
            path, "", {{"X-Fennrake-Token", server_->token()}, {"X-Fennrake-Session", session}});
        return reply ? reply->status : -1;
    };
    EXPECT_EQ(call("/api/alive", first), 200);
    EXPECT_EQ(server_->claim(), "");                    // the first page is open
    EXPECT_EQ(call("/api/goodbye", first + "0"), 409);  // only the holder can give it back
    EXPECT_EQ(call("/api/alive", std::string(32, '0')), 409);
    EXPECT_EQ(server_->claim(), "");
    EXPECT_EQ(call("/api/goodbye", first), 200);
    const std::string second = server_->claim();
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    const auto stale = server_->event(first, R"({"type":"key","key":49})");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 409);
    EXPECT_FALSE(json::parse(stale->body).value("holder", true)) << stale->body;
    EXPECT_EQ(call("/api/alive", first), 409);
    const auto taken = server_->event(second, R"({"type":"key","key":49})");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 200) << taken->body;
    EXPECT_EQ(steps(), std::vector<std::string>{"key 0x31"});
}

// Every control a user can change is recorded under the script name that reaches it: the
// step the recorded line makes acts on the very control that was clicked. The modes and the
// curve chosen between the rounds enable, in turn, every control the dialog has.
TEST_F(ServeHttp, EveryControlIsRecordedByTheNameThatReachesIt) {
    const std::string session = server_->claim();
    ASSERT_FALSE(session.empty());
    std::set<int> reached;
    auto visitEnabled = [&] {
        const json controls = server_->state()["panel"]["controls"];
        for (const json& listed : controls) {
            const int order = listed["order"].get<int>();
            const json before = server_->state()["panel"]["controls"][order];
            if (!before.contains("event") || before["ghosted"].get<bool>()) {
                continue;
            }
            const std::string type = before["event"].get<std::string>();
            const std::string name = before["script"].get<std::string>();
            json event = {{"type", type}, {"control", order}};
            std::string expected = name;
            if (type == "edit") {
                event["text"] = "7";
                expected += " \"7\"";
            } else if (type == "value") {
                event["text"] = "2.5";
                expected += " 2.5";
            } else if (type == "choose") {
                event["entry"] = before["index"];
                expected += " [" + std::to_string(before["index"].get<int>()) + "]";
            } else if (type == "check") {
                event["on"] = !before["on"].get<bool>();
                expected += before["on"].get<bool>() ? " off" : " on";
            } else if (type == "toggle") {
                expected += before["on"].get<bool>() ? " off" : " on";  // set A H on|off
            }
            const auto reply = server_->event(session, event.dump());
            ASSERT_TRUE(reply);
            ASSERT_EQ(reply->status, 200) << name << ": " << reply->body;
            EXPECT_EQ(steps().back(), expected);
            const json after = json::parse(reply->body)["panel"]["controls"][order];
            if (type == "toggle" || type == "check") {
                EXPECT_NE(after["on"], before["on"]) << name;
            } else if (type == "value") {
                EXPECT_EQ(after["value"], "2.5") << name;
            }
            reached.insert(order);
        }
    };
    auto choose = [&](int popup, int entry) {
        const auto reply = server_->event(
            session, json{{"type", "choose"}, {"control", popup}, {"entry", entry}}.dump());
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
    };
    visitEnabled();  // "1: Set Value"
    choose(2, 1);    // "Curve": TCB enables "T", "C", "B" and "t"
    visitEnabled();
    choose(0, 2);  // "3: Copy Sequence": "-", "C", "P", "Shift", "o" and "(s)"
    visitEnabled();
    choose(0, 9);  // "0: Copy FindPair": "Suffix"
    visitEnabled();
    const json last = server_->state();
    for (const json& control : last["panel"]["controls"]) {
        if (control.contains("event")) {
            EXPECT_EQ(reached.count(control["order"].get<int>()), 1u)
                << control["script"] << " was never enabled";
        }
    }
    EXPECT_EQ(reached.size(), 51u);  // all 66 controls but the 3 borders and 12 text labels
}

// A confirmed run offers the changed scene; a new run starts on it with the settings the module
// remembered, and its messages reach the page.
TEST_F(ServeHttp, ANewRunStartsOnTheChangedSceneWithTheRememberedSettings) {
    const std::string session = server_->claim();
    ASSERT_FALSE(session.empty());
    for (const char* body : {R"({"type":"choose","control":0,"entry":5})",    // "6: Add Value"
                             R"({"type":"value","control":13,"text":"10"})",  // H, targeted
                             R"({"type":"confirm"})"}) {
        const auto reply = server_->event(session, body);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << body << ": " << reply->body;
    }
    const json first = server_->state();
    ASSERT_EQ(first["phase"], "finished");
    const json& result = first["runs"][0]["result"];
    EXPECT_EQ(result["dialog"], "confirmed");
    EXPECT_TRUE(result["ok"].get<bool>());
    EXPECT_NE(result["report"].get<std::string>().find("Arm_L  H  frame 0"), std::string::npos)
        << result["report"];
    EXPECT_EQ(result["plots"].size(), 2u);  // H of Arm_L and of Arm_R
    const std::string token = "&token=" + server_->token();
    const auto changed = server_->get("/api/download?what=scene&run=1" + token);
    const auto original = server_->get("/api/download?what=before&run=1" + token);
    ASSERT_TRUE(changed && original);
    EXPECT_EQ(changed->status, 200);
    // Run 1 started from the rig as loaded, with the selection --select made.
    sim::Scene rig;
    std::string text, error;
    ASSERT_TRUE(
        sim::loadSceneFile(std::string(FENNRAKE_SOURCE_DIR) + "/examples/rig.json", rig, &error))
        << error;
    rig.select({"Arm_L", "Arm_R"});
    ASSERT_TRUE(sim::formatScene(rig, text, &error)) << error;
    EXPECT_EQ(original->body, text);
    EXPECT_NE(changed->body, original->body);
    EXPECT_NE(changed->get_header_value("Content-Disposition").find("live-run-1-scene.json"),
              std::string::npos);
    EXPECT_EQ(changed->get_header_value("X-Content-Type-Options"), "nosniff");

    // The recorded script replayed by `run` gives the scene the page offers, byte for byte.
    const auto script = server_->get("/api/download?what=script&run=1" + token);
    ASSERT_TRUE(script);
    cli_test::writeFile(folder_ / "live-run-1.txt", script->body);
    const cli_test::Result replay = cli_test::runProgram(
        {"run", sim::defaultModulePath(), "--scene",
         std::string(FENNRAKE_SOURCE_DIR) + "/examples/rig.json", "--select", "Arm_L,Arm_R",
         "--command", "Tallimorph", "--dialog", "live-run-1.txt", "--out", "replayed.json"},
        folder_);
    EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
    EXPECT_EQ(cli_test::readFile(folder_ / "replayed.json"), changed->body);

    const auto again = server_->event(session, R"({"type":"new-run"})");
    ASSERT_TRUE(again);
    ASSERT_EQ(again->status, 200) << again->body;
    const json second = json::parse(again->body);
    EXPECT_EQ(second["phase"], "dialog");
    EXPECT_EQ(second["runs"].size(), 2u);
    EXPECT_EQ(second["panel"]["controls"][0]["index"], 5);  // the mode the module remembered
    const auto before = server_->get("/api/download?what=before&run=2" + token);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->body, changed->body);
    // Enter closes the panel as confirmed; with no target on the module says so.
    const auto closed = server_->event(session, R"({"type":"key","key":13})");
    ASSERT_TRUE(closed);
    const json ended = json::parse(closed->body);
    EXPECT_EQ(ended["phase"], "finished");
    EXPECT_EQ(steps(), std::vector<std::string>{"key 0xD"});
    ASSERT_EQ(ended["messages"].size(), 1u);
    EXPECT_FALSE(ended["messages"][0]["text"].get<std::string>().empty());
}

TEST_F(ServeHttp, EventsThatMakeNoStepNeverReachTheModule) {
    const std::string session = server_->claim();
    ASSERT_FALSE(session.empty());
    const json panelBefore = server_->state()["panel"];
    ASSERT_TRUE(panelBefore.contains("controls"));
    // Mode "1: Set Value" (the module's default) ghosts "Shift": control 6.
    ASSERT_EQ(panelBefore["controls"][6]["label"], "Shift");
    ASSERT_TRUE(panelBefore["controls"][6]["ghosted"].get<bool>());
    struct Case {
        const char* body;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {"not json", 400, "not a JSON object"},
        {"[1,2]", 400, "not a JSON object"},
        {R"({"type":"edit","control":4,"text":"1")", 400, "not a JSON object"},
        {R"({"kind":"key"})", 400, "\"type\""},
        {R"({"type":"explode"})", 400, "unknown event type"},
        {R"({"type":"edit","control":999,"text":"1"})", 400, "no control 999"},
        {R"({"type":"edit","control":-1,"text":"1"})", 400, "no control -1"},
        {R"({"type":"edit","control":"4","text":"1"})", 400, "\"control\""},
        {R"({"type":"edit","control":4})", 400, "\"text\""},
        {R"({"type":"edit","control":4,"text":"1\n# confirm"})", 400, "control characters"},
        {R"({"type":"toggle","control":4})", 400, "takes no toggle event"},
        {R"({"type":"edit","control":60,"text":"1"})", 400, "takes no edit event"},
        {R"({"type":"edit","control":6,"text":"5"})", 409, "ghosted"},
        {R"({"type":"value","control":10,"text":"1e999"})", 400, "finite number"},
        {R"({"type":"value","control":10,"text":"1 # x"})", 400, "not a number"},
        {R"({"type":"choose","control":0,"entry":12})", 400, "no entry 12"},
        {R"({"type":"check","control":53,"on":"yes"})", 400, "\"on\""},
        {R"({"type":"key","key":200})", 400, "takes no key"},
        {R"({"type":"key","key":"q"})", 400, "\"key\""},
        {R"({"type":"menu","x":400,"y":10})", 400, "outside the panel"},
        {R"({"type":"menu","x":10})", 400, "\"x\" and \"y\""},
        {R"({"type":"menu-choose","entry":0})", 409, "no context menu"},
        {R"({"type":"new-run"})", 409, "confirm or cancel"},
    };
    for (const Case& c : cases) {
        const auto reply = server_->event(session, c.body);
        ASSERT_TRUE(reply) << c.body;
        EXPECT_EQ(reply->status, c.status) << c.body << ": " << reply->body;
        const json answer = json::parse(reply->body, nullptr, false);
        ASSERT_FALSE(answer.is_discarded()) << reply->body;
        EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos)
            << c.body << ": " << answer.value("error", "");
    }
    // Nothing was applied: no step recorded, the panel as it was, the dialog still open.
    const json after = server_->state();
    EXPECT_TRUE(steps().empty());
    EXPECT_EQ(after["panel"], panelBefore);
    EXPECT_EQ(after["phase"], "dialog");

    // The server still takes good events, and once the run ends it takes dialog events no more.
    const auto typed = server_->event(session, R"({"type":"edit","control":4,"text":"12"})");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->status, 200) << typed->body;
    const auto confirmed = server_->event(session, R"({"type":"cancel"})");
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(json::parse(confirmed->body)["phase"], "finished");
    EXPECT_EQ(steps(), (std::vector<std::string>{"type Frame \"12\"", "cancel"}));
    const auto late = server_->event(session, R"({"type":"key","key":49})");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 409);
    EXPECT_NE(late->body.find("no dialog is open"), std::string::npos);

    EXPECT_EQ(server_->stop(), 0);
    EXPECT_NE(server_->output().find("Stopped."), std::string::npos);
}

}  // namespace

namespace {

// Bad arguments are refused before anything listens: exit status 2 and one line naming the
// problem. A port that is taken is one of them.
TEST_F(ServeHttp, RefusesBadArgumentsBeforeListening) {
    const std::string rig = std::string(FENNRAKE_SOURCE_DIR) + "/examples/rig.json";
    const std::string module = sim::defaultModulePath();
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{"serve", module}, "missing option --scene"},
        {{"serve", module, "--scene", rig}, "nothing is selected"},
        {{"serve", module, "--scene", rig, "--select", "Nope"}, "no item named 'Nope'"},
        {{"serve", module, "--scene", rig, "--select", "Arm_L", "--port", "65536"}, "--port"},
        {{"serve", module, "--scene", rig, "--select", "Arm_L", "--port", "-1"}, "--port"},
        {{"serve", module, "--scene", rig, "--select", "Arm_L", "--time", "1", "--frame", "2"},
         "either --time or --frame"},
        {{"serve", module, "--scene", rig, "--select", "Arm_L", "--port",
          std::to_string(server_->port())},
         "cannot listen on 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        const cli_test::Result result = cli_test::runProgram(c.arguments, folder_);
        EXPECT_EQ(result.status, 2) << c.error << ": " << result.out << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("Open:"), std::string::npos) << c.error;
    }
}

}  // namespace
