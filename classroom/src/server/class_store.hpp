#pragma once
// The class's database, off the I/O thread: every query runs on one worker
// thread of its own (SQLite's busy wait included) and its outcome is posted
// back to the I/O thread. Keys of a run never come here, so a database
// held by another process delays a sign-in or a page, never a run in play.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "roster/roster.hpp"

namespace classroom {

template <class T>
struct Outcome {
  std::optional<T> value;
  std::string error;  // when there is no value
};

class ClassStore {
 public:
  ClassStore(boost::asio::io_context& io, const std::string& path)
      : io_(io), roster_(std::make_unique<Roster>(path, false)) {}
  ~ClassStore() { worker_.join(); }

  // `work(Roster&)` on the worker, then `done(Outcome)` on the I/O thread.
  template <class Work, class Done>
  void ask(Work work, Done done) {
    boost::asio::post(worker_, [this, work = std::move(work), done = std::move(done)]() mutable {
      using T = decltype(work(*roster_));
      Outcome<T> out;
      try {
        out.value.emplace(work(*roster_));
      } catch (const std::exception& e) {
        out.error = e.what();
      }
      boost::asio::post(io_,
                        [done = std::move(done), out = std::move(out)]() mutable { done(std::move(out)); });
    });
  }

 private:
  boost::asio::io_context& io_;
  std::unique_ptr<Roster> roster_;
  boost::asio::thread_pool worker_{1};  // one connection, one thread: SQLite's handle is not shared
};

}  // namespace classroom
