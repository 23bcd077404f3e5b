#include "vex/lsp_server.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <set>

#include "common/message.h"
#include "common/path.h"
#include "scanner/options.h"
#include "vex/files.h"
#include "vex/index.h"
#include "vex/lock.h"
#include "vex/lsp_requests.h"
#include "vex/progress.h"
#include "vex/scan.h"
#include "vex/store.h"

namespace {

[[gnu::format(printf, 1, 2)]] void log(const char* fmt, ...) {
  std::fputs("vex lsp: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
}

// The requests that read the index, by method.
struct route {
  const char* method;
  lsp_answer (*run)(lsp_workspace& w, const lsp_json& params);
};
const route kRoutes[] = {
    {"textDocument/definition",
     [](lsp_workspace& w, const lsp_json& p) { return lsp_definition(w, p, false); }},
    {"textDocument/declaration",
     [](lsp_workspace& w, const lsp_json& p) { return lsp_definition(w, p, true); }},
    {"textDocument/references", lsp_references},
    {"textDocument/hover", lsp_hover},
    {"textDocument/completion", lsp_completion},
    {"textDocument/documentSymbol", lsp_document_symbol},
    {"workspace/symbol", lsp_workspace_symbol},
    {"textDocument/prepareCallHierarchy", lsp_prepare_calls},
    {"callHierarchy/incomingCalls", lsp_incoming_calls},
    {"callHierarchy/outgoingCalls", lsp_outgoing_calls},
};

// The number of results past which an answer gives its memory back.
constexpr size_t kTrimAfter = 1000;

// What tells that the index changed under the server: the generation in
// use and the status of its databases (a commit rewrites them).
std::string index_identity(const query_index& ix) {
  const std::string dir = store_current_dir();
  std::string id = dir;
  for (int k = -1; k < ix.parts(); ++k) {
    const std::string path = k < 0 ? store_meta_path(dir) : store_part_path(dir, k);
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
      return id + " missing";
    id += " " + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return id;
}

// The glob of the files the index takes, from the language map:
// "**/*.{c,h,...}".
std::string source_glob() {
  std::string exts;
  for (int i = 0; i < langmap_count; ++i) {
    for (const char* p = langmap_pairs[i].suffixes; *p != '\0'; ++p) {
      if (*p == '.') {
        if (!exts.empty())
          exts += ',';
      } else {
        exts += *p;
      }
    }
  }
  return "**/*.{" + exts + "}";
}

class server {
 public:
  server(int in, int out, bool verbose) : conn_(in, out), verbose_(verbose) { ws_.docs = &docs_; }
  int run();

 private:
  void read_frames();
  void drain();
  void handle(lsp_message& m);
  void handle_notification(const lsp_message& m);
  void answer_request(const lsp_message& m);
  lsp_answer initialize(const lsp_json& params);
  void initialized();
  bool open_index(std::string* why);
  void settings_from_index();
  void update();
  void build();
  bool await(const lsp_json& id);
  void reply(const lsp_json& id, const lsp_answer& a);
  static void on_progress(const char* label, size_t done, size_t total);

  lsp_conn conn_;
  bool verbose_;
  std::deque<lsp_message> queue_;
  std::set<std::string> cancelled_;  // ids (as JSON text) of requests cancelled
  bool input_ended_ = false;
  bool initialized_ = false;
  bool shut_down_ = false;
  bool exit_ = false;
  bool have_index_ = false;
  bool dirty_ = false;  // a save or a change of files: the index wants an update
  bool progress_ok_ = false;
  bool watch_ok_ = false;
  int64_t next_id_ = 1;
  lsp_documents docs_;
  lsp_workspace ws_;
  std::unique_ptr<query_index> ix_;
  std::string identity_;
  // The progress of a build being reported: its token and the last report.
  std::string token_;
  std::string last_report_;
};

server* reporting = nullptr;  // the server whose build reports progress, while it runs

void server::read_frames() {
  std::string body, why;
  for (;;) {
    const int r = conn_.take(&body, &why);
    if (r == LSP_FRAME_NONE)
      return;
    if (r == LSP_FRAME_BAD) {
      log("bad message header: %s", why.c_str());
      conn_.send(lsp_error(nullptr, LSP_PARSE_ERROR, "bad message header: " + why));
      continue;
    }
    lsp_message m = lsp_parse(body);
    if (m.kind == LSP_INVALID) {
      log("invalid message: %s", m.error_text.c_str());
      conn_.send(lsp_error(m.id, m.error, m.error_text));
    } else if (m.kind == LSP_NOTIFICATION && m.method == "$/cancelRequest") {
      // Only a request still waiting can be cancelled; one answered is past.
      const lsp_json* id = lsp_member(m.params, "id");
      for (const lsp_message& q : queue_) {
        if (id != nullptr && q.kind == LSP_REQUEST && q.id == *id)
          cancelled_.insert(lsp_dump(*id));
      }
    } else {
      queue_.push_back(std::move(m));
    }
  }
}

// Reads every message that has already arrived, without waiting.
void server::drain() {
  if (!input_ended_ && !conn_.fill(false))
    input_ended_ = true;
  read_frames();
}

int server::run() {
  while (!exit_ && !conn_.closed()) {
    if (queue_.empty()) {
      if (dirty_ && have_index_) {
        update();
        continue;
      }
      if (input_ended_)
        break;
      if (!conn_.fill(true))
        input_ended_ = true;
      read_frames();
      continue;
    }
    drain();
    lsp_message m = std::move(queue_.front());
    queue_.pop_front();
    handle(m);
  }
  if (!exit_)
    log("the client has gone without exit; ending");
  return exit_ && shut_down_ ? 0 : 1;
}

void server::reply(const lsp_json& id, const lsp_answer& a) {
  conn_.send(a.code != 0 ? lsp_error(id, a.code, a.text) : lsp_result(id, a.result));
}

void server::handle(lsp_message& m) {
  if (m.kind == LSP_RESPONSE)
    return;  // an answer to one of the server's own requests: nothing waits for it
  if (m.kind == LSP_NOTIFICATION) {
    handle_notification(m);
    return;
  }
  if (cancelled_.erase(lsp_dump(m.id)) != 0) {
    conn_.send(lsp_error(m.id, LSP_REQUEST_CANCELLED, "cancelled"));
    return;
  }
  if (m.method == "initialize") {
    if (initialized_)
      reply(m.id, lsp_failure(LSP_INVALID_REQUEST, "initialize was already asked"));
    else
      reply(m.id, initialize(m.params));
    return;
  }
  if (!initialized_) {
    reply(m.id, lsp_failure(LSP_SERVER_NOT_INITIALIZED, "the server is not initialized"));
    return;
  }
  if (shut_down_) {
    reply(m.id, lsp_failure(LSP_INVALID_REQUEST, "the server is shutting down"));
    return;
  }
  if (m.method == "shutdown") {
    shut_down_ = true;
    ix_.reset();
    conn_.send(lsp_result(m.id, nullptr));
    return;
  }
  answer_request(m);
}

void server::answer_request(const lsp_message& m) {
  const route* r = nullptr;
  for (const route& x : kRoutes) {
    if (m.method == x.method)
      r = &x;
  }
  if (r == nullptr) {
    reply(m.id, lsp_failure(LSP_METHOD_NOT_FOUND, "no method '" + m.method + "'"));
    return;
  }
  if (!have_index_)
    build();  // initialized never came
  if (dirty_)
    update();
  if (access(STORE_DIR, F_OK) != 0) {
    reply(m.id, lsp_failure(LSP_INTERNAL_ERROR, "the index is gone; run vex index"));
    return;
  }
  // As for a query command: what a writer that died left is finished
  // first, unless a writer runs.
  if (store_untidy())
    index_tidy_if_idle();
  // The readers' lock while the index is read: a writer's commit waits for
  // the answer, and the answer for the commit.
  const int rlock = lock_take(STORE_RLOCK, false, LOCK_WAIT);
  std::string why;
  if (!open_index(&why)) {
    lock_drop(rlock);
    reply(m.id, lsp_failure(LSP_INTERNAL_ERROR, why));
    return;
  }
  ws_.ix = ix_.get();
  lsp_answer a;
  const auto start = std::chrono::steady_clock::now();
  ix_->begin_read();
  // The JSON library throws only on a misuse of its types; should one slip
  // through, it costs this answer, not the server.
  try {
    a = r->run(ws_, m.params);
  } catch (const lsp_json::exception& e) {
    log("%s: %s", m.method.c_str(), e.what());
    a = lsp_failure(LSP_INTERNAL_ERROR, e.what());
  }
  ix_->end_read();
  if (a.code == LSP_INTERNAL_ERROR)
    ix_.reset();  // a connection keeps its first failure: the next answer opens anew
  lock_drop(rlock);
  // Logged before the answer goes, so that a client that has its answer
  // finds the time in the log.
  if (verbose_)
    log("%s %.3f ms", m.method.c_str(),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  reply(m.id, a);
  // A large answer leaves the heap large and full of holes: what it freed
  // goes back to the system, at a cost small beside the answer's.
  if (a.result.is_array() && a.result.size() > kTrimAfter)
    malloc_trim(0);
}

void server::handle_notification(const lsp_message& m) {
  if (m.method == "exit") {
    exit_ = true;
    return;
  }
  if (!initialized_)
    return;  // before initialize, notifications are dropped
  const lsp_json* td = lsp_object(m.params, "textDocument");
  std::string uri;
  if (td != nullptr)
    lsp_string(*td, "uri", &uri);
  if (m.method == "initialized") {
    initialized();
  } else if (m.method == "textDocument/didOpen") {
    std::string text;
    int64_t version = 0;
    if (td != nullptr && lsp_string(*td, "text", &text)) {
      lsp_int(*td, "version", &version);
      docs_.open(uri, std::move(text), version);
    }
  } else if (m.method == "textDocument/didChange") {
    int64_t version = 0;
    if (td != nullptr)
      lsp_int(*td, "version", &version);
    const lsp_json* changes = lsp_array(m.params, "contentChanges");
    if (changes == nullptr || !docs_.change(uri, *changes, version, ws_.enc))
      log("a change of '%s' that cannot be applied; its text may differ from the editor's",
          uri.c_str());
  } else if (m.method == "textDocument/didClose") {
    docs_.close(uri);
  } else if (m.method == "textDocument/didSave" || m.method == "workspace/didChangeWatchedFiles") {
    dirty_ = true;
  }
}

lsp_answer server::initialize(const lsp_json& params) {
  // The folder to serve: the first workspace folder, else the root URI,
  // else the root path, else the current directory.
  std::string folder;
  const lsp_json* folders = lsp_array(params, "workspaceFolders");
  std::string uri;
  if (folders != nullptr && !folders->empty() && lsp_string((*folders)[0], "uri", &uri))
    lsp_uri_path(uri, &folder);
  if (folder.empty() && lsp_string(params, "rootUri", &uri))
    lsp_uri_path(uri, &folder);
  if (folder.empty())
    lsp_string(params, "rootPath", &folder);
  if (folder.empty() && !files_cwd(&folder))
    return lsp_failure(LSP_INTERNAL_ERROR, "cannot read the current directory");
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder[0] != '/' || chdir(folder.c_str()) != 0)
    return lsp_failure(LSP_INVALID_PARAMS, "cannot enter the workspace folder '" + folder + "'");
  std::string cwd, root, prefix;
  if (!files_cwd(&cwd))
    return lsp_failure(LSP_INTERNAL_ERROR, "cannot read the current directory");
  ws_.spelled = folder;
  have_index_ = store_find(cwd, &root, &prefix);
  if (have_index_) {
    if (chdir(root.c_str()) != 0)
      return lsp_failure(LSP_INTERNAL_ERROR, "cannot enter the index root '" + root + "'");
    // The root as the client would spell it: the folder less the
    // directories between the root and it.
    for (char c : prefix) {
      if (c == '/')
        ws_.spelled.erase(ws_.spelled.rfind('/'));
    }
    cwd = root;
    // An index of an earlier vex cannot be read: it is made anew, as for a
    // folder without one.
    if (store_current_dir().empty() && store_is_old_layout())
      have_index_ = false;
  }
  ws_.root = cwd;
  log("serving '%s'%s", ws_.spelled.c_str(), have_index_ ? "" : " (no index yet)");

  // Bytes as columns when the client can take them: nothing to convert.
  if (const lsp_json* encs = lsp_path(params, "capabilities.general.positionEncodings")) {
    if (encs->is_array()) {
      for (const lsp_json& e : *encs) {
        if (e.is_string() && e.get_ref<const std::string&>() == "utf-8")
          ws_.enc = LSP_UTF8;
      }
    }
  }
  const lsp_json* p = lsp_path(params, "capabilities.window.workDoneProgress");
  progress_ok_ = p != nullptr && p->is_boolean() && p->get<bool>();
  p = lsp_path(params, "capabilities.workspace.didChangeWatchedFiles.dynamicRegistration");
  watch_ok_ = p != nullptr && p->is_boolean() && p->get<bool>();
  if (have_index_) {
    if (store_untidy())
      index_tidy_if_idle();
    settings_from_index();
  }
  initialized_ = true;
  lsp_answer a;
  a.result = {
      {"capabilities",
       {{"positionEncoding", ws_.enc == LSP_UTF8 ? "utf-8" : "utf-16"},
        {"textDocumentSync",
         {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
        {"definitionProvider", true},
        {"declarationProvider", true},
        {"referencesProvider", true},
        {"hoverProvider", true},
        {"completionProvider", {{"resolveProvider", false}}},
        {"documentSymbolProvider", true},
        {"workspaceSymbolProvider", true},
        {"callHierarchyProvider", true}}},
      {"serverInfo", {{"name", "vex"}, {"version", VERSION_STRING}}},
  };
  return a;
}

void server::initialized() {
  if (!have_index_)
    build();
  if (watch_ok_) {
    lsp_json watchers = lsp_json::array();
    watchers.push_back({{"globPattern", source_glob()}});
    conn_.send(lsp_request(next_id_++, "client/registerCapability",
                           {{"registrations",
                             {{{"id", "vex-watch"},
                               {"method", "workspace/didChangeWatchedFiles"},
                               {"registerOptions", {{"watchers", watchers}}}}}}}));
  }
}

// The scanner set as the index scans (for documents scanned from the
// editor's text): its rules, language map and not-function list.
void server::settings_from_index() {
  const int rlock = lock_take(STORE_RLOCK, false, LOCK_WAIT);
  std::string why;
  if (open_index(&why)) {
    scan_setup(ix_->meta().modern);
    if (!langmap_parse(ix_->meta().langmap.c_str()))
      langmap_parse(DEFAULT_LANGMAP);
  } else {
    scan_setup(true);
    langmap_parse(DEFAULT_LANGMAP);
  }
  lock_drop(rlock);
  if (file_test("r", ".notfunction"))
    notfunction_load(".notfunction");
}

// Opens the index when it is not open or has changed since; the caller
// holds the readers' lock.
bool server::open_index(std::string* why) {
  if (ix_ != nullptr && index_identity(*ix_) == identity_)
    return true;
  ix_ = std::make_unique<query_index>();
  if (!ix_->open()) {
    ix_.reset();
    *why = "cannot open the index; see the server's log";
    return false;
  }
  identity_ = index_identity(*ix_);
  return true;
}

void server::update() {
  dirty_ = false;
  ix_.reset();  // nothing of the index stays open while it changes
  log("updating the index");
  index_options opt;
  opt.quiet = true;
  if (index_run(opt, true) != 0)
    log("the update failed; answers come from the index as it was");
  malloc_trim(0);  // what the update used goes back to the system
}

void server::on_progress(const char* label, size_t done, size_t total) {
  server* s = reporting;
  if (s == nullptr || !s->progress_ok_)
    return;
  const int pct = total > 0 ? static_cast<int>(done * 100 / total) : 0;
  std::string text = label;
  if (total > 0)
    text += " " + std::to_string(done) + "/" + std::to_string(total) + " files";
  // A report when the label or the percentage changes: at most a hundred
  // a phase, whatever the size of the tree.
  const std::string key = std::string(label) + " " + std::to_string(pct);
  if (key == s->last_report_)
    return;
  s->last_report_ = key;
  lsp_json value = {{"kind", "report"}, {"message", text}};
  if (total > 0)
    value["percentage"] = pct;
  s->conn_.send(lsp_notification("$/progress", {{"token", s->token_}, {"value", value}}));
}

// Waits for the client's answer to the request `id`, keeping what else
// comes for later. False when the client has gone.
bool server::await(const lsp_json& id) {
  for (;;) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->kind == LSP_RESPONSE && it->id == id) {
        queue_.erase(it);
        return true;
      }
    }
    if (input_ended_ || !conn_.fill(true)) {
      input_ended_ = true;
      return false;
    }
    read_frames();
  }
}

// Builds the index of the folder served, which has none, reporting the
// progress to the client when it takes reports.
void server::build() {
  have_index_ = true;
  if (progress_ok_) {
    token_ = "vex-index-" + std::to_string(next_id_);
    const lsp_json id = next_id_++;
    conn_.send(lsp_request(id, "window/workDoneProgress/create", {{"token", token_}}));
    progress_ok_ = await(id);
  }
  if (progress_ok_)
    conn_.send(lsp_notification(
        "$/progress",
        {{"token", token_},
         {"value", {{"kind", "begin"}, {"title", "vex: indexing"}, {"percentage", 0}}}}));
  log("indexing '%s'", ws_.root.c_str());
  reporting = this;
  progress_watch(on_progress);
  index_options opt;
  opt.quiet = true;
  const int status = index_run(opt, false);
  progress_watch(nullptr);
  reporting = nullptr;
  malloc_trim(0);
  if (progress_ok_)
    conn_.send(lsp_notification(
        "$/progress",
        {{"token", token_},
         {"value", {{"kind", "end"}, {"message", status == 0 ? "done" : "failed"}}}}));
  if (status != 0)
    log("indexing failed");
  settings_from_index();
}

}  // namespace

int lsp_serve(int in, int out, bool verbose) {
  server s(in, out, verbose);
  return s.run();
}
