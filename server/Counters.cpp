/*
 * Keeps limited, expiring counts in two interchangeable stores. The local one guards a map with a
 * mutex and drops ended counts as it goes. The Redis one borrows a connection, runs a script on it
 * and returns it to the idle list only after a proper answer; a failure instead empties that list
 * and starts a pause during which take() and giveBack() return without asking. Its mutex covers
 * the idle list and the pause, never a call to Redis.
 */
#include "Counters.h"

#include <hiredis/hiredis.h>

#include "Options.h"

namespace zelko::Server {

// ---- In this process ----------------------------------------------------------

Counters::Take LocalCounters::take(const std::string& key, long limit, std::chrono::seconds lifetime) {
    const auto now = Clock::now();
    std::lock_guard guard(mutex_);
    // Now and then the counts that ended go, so that a stream of one-off
    // addresses cannot fill memory.
    if (++takesSinceSweep_ >= 4096) sweep(now);
    // A key not seen before gets a zero count whose end is the clock's epoch, so the next line
    // starts new and ended counts alike.
    Count& count = counts_[key];
    if (count.ends <= now) count = {0, now + lifetime};
    // With a limit of 3, the third take raises 2 to 3 and the fourth finds 3 and is refused. A
    // refusal adds nothing, yet counts as counted because the store did answer.
    if (count.value >= limit) return {false, true};
    ++count.value;
    return {true, true};
}

// A key already swept away, or a count at zero, is left alone, so a late give-back never makes a
// count negative.
void LocalCounters::giveBack(const std::string& key) {
    std::lock_guard guard(mutex_);
    const auto found = counts_.find(key);
    if (found != counts_.end() && found->second.value > 0) --found->second.value;
}

// Called with mutex_ held by take(); locking it again here would deadlock.
void LocalCounters::sweep(Clock::time_point now) {
    takesSinceSweep_ = 0;
    std::erase_if(counts_, [now](const auto& entry) { return entry.second.ends <= now; });
}

// ---- In Redis -------------------------------------------------------------------

namespace {
using namespace std::chrono_literals;

// Each script runs atomically inside Redis, so two instances taking the last
// snap of a day at the same moment cannot both get it. An over-limit request
// leaves the count where it was.
constexpr const char* takeScript =
    "local n = redis.call('INCR', KEYS[1]) "
    "if redis.call('PTTL', KEYS[1]) < 0 then redis.call('PEXPIRE', KEYS[1], ARGV[2]) end "
    "if n > tonumber(ARGV[1]) then redis.call('DECR', KEYS[1]) return 0 end "
    "return 1";
// A missing key reads as 0 and is not touched: DECR on it would create a count of -1 with no
// expiry. DECR on an existing key keeps its remaining lifetime.
constexpr const char* giveBackScript =
    "local n = tonumber(redis.call('GET', KEYS[1]) or '0') "
    "if n > 0 then redis.call('DECR', KEYS[1]) end "
    "return 0";

// Loopback or a local network: anything slower than this is a Redis in
// trouble, and waiting longer would hold the request up.
constexpr timeval timeout{0, 250'000};
constexpr auto rest = 1s;
constexpr const char* prefix = "zelko:";
}  // namespace

struct RedisCounters::Address : RedisAddress {};

// Owns one hiredis context. A failed connect can still return a context carrying the error, and
// this destructor frees that one too when borrow() throws.
struct RedisCounters::Connection {
    redisContext* context = nullptr;
    ~Connection() {
        if (context) redisFree(context);
    }
};

namespace {
struct Reply {
    redisReply* reply;
    ~Reply() {
        if (reply) freeReplyObject(reply);
    }
};

// The order matters: without a context there is no err to read, and after a connection error the
// reply is null, so the context's text comes first. A reply's error text is the last source.
std::string problem(redisContext* context, redisReply* reply) {
    if (!context) return "cannot allocate a connection";
    if (context->err) return context->errstr;
    if (reply && reply->type == REDIS_REPLY_ERROR) return std::string(reply->str, reply->len);
    return "no reply";
}
}  // namespace

RedisCounters::RedisCounters(const std::string& url, std::function<void(const std::string&)> onFailure)
    : address_(std::make_unique<Address>(Address{parseRedisUrl(url)})), onFailure_(std::move(onFailure)) {}

// Defined here, where Address and Connection are complete types, as their unique_ptrs need in
// order to delete them.
RedisCounters::~RedisCounters() = default;

bool RedisCounters::resting() {
    std::lock_guard guard(mutex_);
    return std::chrono::steady_clock::now() < restUntil_;
}

void RedisCounters::failed(const std::string& description) {
    {
        std::lock_guard guard(mutex_);
        restUntil_ = std::chrono::steady_clock::now() + rest;
        // The idle connections probably lead to the same broken server, so later calls connect
        // afresh.
        idle_.clear();
    }
    // Called after the lock is released, so a slow callback holds up no other thread and one that
    // uses this store cannot deadlock.
    onFailure_(description);
}

// Hands out an idle connection or opens a new one, outside the lock so that a slow connect does
// not block other threads. The caller is its sole owner until it is given back, since a hiredis
// context must not be used by two threads at once. Throws when no connection can be made.
std::unique_ptr<RedisCounters::Connection> RedisCounters::borrow() {
    {
        std::lock_guard guard(mutex_);
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
    }
    auto connection = std::make_unique<Connection>();
    connection->context = address_->socket.empty()
                              ? redisConnectWithTimeout(address_->host.c_str(), address_->port, timeout)
                              : redisConnectUnixWithTimeout(address_->socket.c_str(), timeout);
    if (!connection->context || connection->context->err)
        throw std::runtime_error("cannot connect: " + problem(connection->context, nullptr));
    redisSetTimeout(connection->context, timeout);
    // A new connection starts in database 0, so only another number needs a SELECT.
    if (address_->database != 0) {
        Reply reply{static_cast<redisReply*>(redisCommand(connection->context, "SELECT %d", address_->database))};
        if (!reply.reply || reply.reply->type == REDIS_REPLY_ERROR)
            throw std::runtime_error("cannot select the database: " + problem(connection->context, reply.reply));
    }
    return connection;
}

void RedisCounters::giveBackConnection(std::unique_ptr<Connection> connection) {
    std::lock_guard guard(mutex_);
    idle_.push_back(std::move(connection));
}

Counters::Take RedisCounters::take(const std::string& key, long limit, std::chrono::seconds lifetime) {
    if (resting()) return {true, false};
    try {
        auto connection = borrow();
        const std::string name = prefix + key;
        const std::string most = std::to_string(limit);
        const std::string milliseconds = std::to_string(std::chrono::milliseconds(lifetime).count());
        // The %b arguments carry their lengths, so a key with spaces or zero bytes stays one
        // argument. The 1 says that one key follows; the rest become ARGV. A lifetime of 60
        // seconds is sent as 60000.
        Reply reply{static_cast<redisReply*>(redisCommand(connection->context, "EVAL %s 1 %b %b %b", takeScript,
                                                          name.data(), name.size(), most.data(), most.size(),
                                                          milliseconds.data(), milliseconds.size()))};
        if (!reply.reply || reply.reply->type != REDIS_REPLY_INTEGER)
            throw std::runtime_error(problem(connection->context, reply.reply));
        const bool allowed = reply.reply->integer == 1;
        giveBackConnection(std::move(connection));
        return {allowed, true};
    } catch (const std::exception& error) {
        // By now the connection has been destroyed during unwinding, so one with a broken or
        // unread reply never reaches the idle list.
        failed(error.what());
        return {true, false};
    }
}

void RedisCounters::giveBack(const std::string& key) {
    if (resting()) return;
    try {
        auto connection = borrow();
        const std::string name = prefix + key;
        Reply reply{static_cast<redisReply*>(
            redisCommand(connection->context, "EVAL %s 1 %b", giveBackScript, name.data(), name.size()))};
        if (!reply.reply || reply.reply->type != REDIS_REPLY_INTEGER)
            throw std::runtime_error(problem(connection->context, reply.reply));
        giveBackConnection(std::move(connection));
    } catch (const std::exception& error) {
        failed(error.what());
    }
}

// Ignores the pause and does not start one: the probe asks Redis even just after a failure, and
// its own failure changes nothing for take().
bool RedisCounters::reachable() {
    try {
        auto connection = borrow();
        Reply reply{static_cast<redisReply*>(redisCommand(connection->context, "PING"))};
        if (!reply.reply || reply.reply->type == REDIS_REPLY_ERROR) return false;
        giveBackConnection(std::move(connection));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace zelko::Server
