#include "tests/auth/PrivateKeyringSession.h"

#include "tests/support/FileAppearance.h"

#define SECRET_API_SUBJECT_TO_CHANGE
#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace corvane::testing {

namespace {

std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        auto end = directories.find(':', start);
        if (end == std::string::npos) {
            end = directories.size();
        }
        const auto candidate = std::filesystem::path(directories.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Starts the program with the extra environment; its standard input is `input` (closed after
// writing), its output goes nowhere.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& extraEnvironment, const std::string& input) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry; ++entry) {
        environment.emplace_back(*entry);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    if (!input.empty()) {
        [[maybe_unused]] auto written = ::write(pipeEnds[1], input.data(), input.size());
    }
    ::close(pipeEnds[1]);
    return result == 0 ? pid : -1;
}

void stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

} // namespace

PrivateKeyringSession::PrivateKeyringSession() {
    if (!start()) {
        stop(keyringPid_);
        stop(busPid_);
        keyringPid_ = busPid_ = -1;
    }
}

PrivateKeyringSession::~PrivateKeyringSession() {
    stop(keyringPid_);
    if (prompter_) {
        g_dbus_connection_remove_filter(prompter_, prompterFilter_);
        g_dbus_connection_close_sync(prompter_, nullptr, nullptr);
        g_object_unref(prompter_);
    }
    stop(busPid_);
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PrivateKeyringSession::start() {
    const auto busDaemon = findProgram("dbus-daemon");
    const auto keyringDaemon = findProgram("gnome-keyring-daemon");
    if (!busDaemon || !keyringDaemon) {
        problem_ =
            "dbus-daemon or gnome-keyring-daemon is not installed (scripts/install-deps installs both)";
        return false;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-keyring-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        problem_ = std::string("cannot create a temporary folder: ") + std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "data");
    std::filesystem::create_directories(folder_ / "runtime");
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);

    busAddress_ = "unix:path=" + (folder_ / "bus").string();
    // The daemons' files and any service the bus activates stay inside the temporary folder.
    const std::vector<std::string> environment = {
        "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
        "XDG_DATA_HOME=" + (folder_ / "data").string(),
        "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(),
        "HOME=" + folder_.string(),
    };
    busPid_ = spawn(*busDaemon, {"--session", "--nofork", "--nopidfile", "--address=" + busAddress_},
                    environment, "");
    if (busPid_ < 0) {
        problem_ = "dbus-daemon did not start";
        return false;
    }
    if (!testing::waitForFile(folder_ / "bus", std::chrono::seconds(5))) {
        problem_ = "dbus-daemon did not open its socket";
        return false;
    }
    if (!startPrompter()) {
        problem_ = "the stand-in prompter did not take its name on the private bus";
        return false;
    }
    keyringDaemon_ = *keyringDaemon;
    environment_ = environment;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
    return startKeyring(true);
}

bool PrivateKeyringSession::startKeyring(bool unlocked) {
    keyringPid_ = unlocked
                      ? spawn(keyringDaemon_, {"--unlock", "--foreground", "--components=secrets"},
                              environment_, password)
                      : spawn(keyringDaemon_, {"--foreground", "--components=secrets"}, environment_, "");
    if (keyringPid_ < 0) {
        problem_ = "gnome-keyring-daemon did not start";
        return false;
    }
    if (!waitForSecretService(true)) {
        problem_ = "gnome-keyring-daemon did not register the Secret Service";
        return false;
    }
    return true;
}

bool PrivateKeyringSession::startPrompter() {
    GError* error = nullptr;
    prompter_ = g_dbus_connection_new_for_address_sync(
        busAddress_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    if (!prompter_) {
        return false;
    }
    // Runs on GDBus's own thread: every call to the prompter is counted and refused, as a
    // prompter the user cancels answers.
    prompterFilter_ = g_dbus_connection_add_filter(
        prompter_,
        [](GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
           gpointer data) -> GDBusMessage* {
            if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
                g_strcmp0(g_dbus_message_get_path(message), "/org/gnome/keyring/Prompter") != 0) {
                return message;
            }
            if (g_strcmp0(g_dbus_message_get_member(message), "BeginPrompting") == 0) {
                ++*static_cast<std::atomic<int>*>(data);
            }
            GDBusMessage* refusal = g_dbus_message_new_method_error_literal(
                message, "org.freedesktop.DBus.Error.NotSupported", "the user cancelled the prompt");
            g_dbus_connection_send_message(connection, refusal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                           nullptr);
            g_object_unref(refusal);
            g_object_unref(message);
            return nullptr;
        },
        &prompts_, nullptr);
    // The name gnome-keyring asks its prompts of; taken here, the bus never starts a real prompter.
    GVariant* reply = g_dbus_connection_call_sync(
        prompter_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_clear_error(&error);
    guint32 result = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    return result == 1; // the primary owner
}

bool PrivateKeyringSession::restartLocked() {
    stop(keyringPid_);
    keyringPid_ = -1;
    if (!waitForSecretService(false)) {
        problem_ = "the Secret Service stayed on the bus after its daemon stopped";
        return false;
    }
    // libsecret keeps the session it opened with the daemon that went.
    secret_service_disconnect();
    return startKeyring(false);
}

namespace {

// The default collection, through the store's own connection to the Secret Service.
SecretCollection* defaultCollection(SecretService* service) {
    return secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                            nullptr, nullptr);
}

} // namespace

void PrivateKeyringSession::lock() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    SecretCollection* collection = service ? defaultCollection(service) : nullptr;
    if (collection) {
        GList* objects = g_list_append(nullptr, collection);
        secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr);
        g_list_free(objects);
        g_object_unref(collection);
    }
    if (service) {
        g_object_unref(service);
    }
}

bool PrivateKeyringSession::unlock() {
    // gnome-keyring's own interface for unlocking with the password, which needs no prompt.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
    SecretCollection* collection = service ? defaultCollection(service) : nullptr;
    bool unlocked = false;
    if (collection) {
        SecretValue* secret = secret_value_new(password, -1, "text/plain");
        GVariant* master = secret_service_encode_dbus_secret(service, secret);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), "org.freedesktop.secrets",
            "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
            "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)), master),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        unlocked = reply != nullptr;
        if (reply) {
            g_variant_unref(reply);
        }
        g_clear_error(&error);
        secret_value_unref(secret);
        g_object_unref(collection);
    }
    if (service) {
        g_object_unref(service);
    }
    return unlocked;
}

bool PrivateKeyringSession::waitForSecretService(bool present) {
    // Signals reach the context that is the thread's default when they are subscribed to.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        busAddress_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    struct Wait {
        bool present;
        bool owned = false;
        bool known = false;
    } wait{present};
    if (connection) {
        // The daemon's NameOwnerChanged ends the wait; subscribed first, so a name taken between
        // the subscription and the question below is not missed.
        const guint subscription = g_dbus_connection_signal_subscribe(
            connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", "org.freedesktop.secrets", G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                const gchar* newOwner = nullptr;
                g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
                auto* wait = static_cast<Wait*>(data);
                wait->owned = newOwner && *newOwner;
                wait->known = true;
            },
            &wait, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
        if (reply) {
            gboolean hasOwner = FALSE;
            g_variant_get(reply, "(b)", &hasOwner);
            g_variant_unref(reply);
            if (!wait.known) {
                wait.owned = hasOwner;
            }
        }
        g_clear_error(&error);
        bool timedOut = false;
        GSource* bound = g_timeout_source_new(10000);
        g_source_set_callback(
            bound,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &timedOut, nullptr);
        g_source_attach(bound, context);
        while (wait.owned != wait.present && !timedOut) {
            g_main_context_iteration(context, TRUE);
        }
        g_source_destroy(bound);
        g_source_unref(bound);
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        g_object_unref(connection);
    }
    g_clear_error(&error);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return wait.owned == wait.present;
}

} // namespace corvane::testing
