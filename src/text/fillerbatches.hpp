#pragma once
// The last stage of --wrap's filler: batches of whole paragraphs, each set
// with one price of a hyphen for all its paragraphs (the cheapest that
// keeps the hyphen share over the batch), on the caller's thread or on
// threads of their own, and their lines handed out in the order of the
// text. The lines are the same on any number of threads: a batch is set
// the same wherever it is set.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "text/linebreaker.hpp"

namespace gw {

// What a caller keeps of a line instead of its characters: a filled line
// turned into bytes, on the thread that set the line (so it must be safe to
// call from several at once).
using LineStore = std::function<void(const FilledLine& line, std::string& out)>;

// Paragraphs set together, and the lines they make.
struct FillerBatch {
  // Characters (or blank lines) of whole paragraphs set as one batch.
  static constexpr std::size_t kCharacters = 1 << 14;

  // The paragraphs as they are gathered: their characters one after the
  // other as bytes, one a character (as decodeColumns reads them), and
  // where in them each line of the text ended, a word with it. The thread
  // that sets the batch finds the words (prepare), so the reader does not.
  std::string input;
  std::vector<std::size_t> lineEnds;
  // The characters, and each word's start and length in them.
  std::u32string text;
  std::vector<std::pair<std::size_t, std::size_t>> words;
  // As gathered, firstWord and endWord hold where the paragraph's bytes
  // begin and end in `input` (the same for a blank line); prepare makes
  // them its words.
  struct Item {
    std::size_t firstWord;
    std::size_t endWord;  // firstWord: a blank line
    std::size_t indent;
  };
  std::vector<Item> items;
  // The lines set, their text one after the other in lineText: a batch's
  // lines are a few blocks of memory, not one each.
  struct Line {
    std::size_t offset;
    std::size_t length;
    LineEnd end;
  };
  std::u32string lineText;
  // With a store the lines are kept as the bytes it makes, in `bytes`.
  std::string bytes;
  std::vector<Line> lines;
  // Lines holds the result: stored by the thread that set the batch once
  // it has, read by the one that takes its lines without a lock.
  std::atomic<bool> set{false};
  void add(const FilledLine& line, const LineStore& store) {
    if (store) {
      thread_local std::string stored;
      store(line, stored);
      lines.push_back(Line{bytes.size(), stored.size(), line.end});
      bytes += stored;
      return;
    }
    lines.push_back(Line{lineText.size(), line.text.size(), line.end});
    lineText += line.text;
  }
  // Empty again, the room kept.
  void clear() {
    input.clear();
    lineEnds.clear();
    text.clear();
    words.clear();
    items.clear();
    lineText.clear();
    bytes.clear();
    lines.clear();
    set.store(false, std::memory_order_relaxed);
  }
  // Room for a batch's paragraphs as they are gathered, so that they are
  // not moved as it grows.
  void reserveGathering() {
    input.reserve(2 * kCharacters);
    lineEnds.reserve(kCharacters / 16);
  }
  // The characters of `input` and the words of each paragraph.
  void prepare();
};

// The words of t[from, to): each run of characters between word spaces,
// as its start and length, added to `words`.
void splitWords(const char32_t* t, std::size_t from, std::size_t to,
                std::vector<std::pair<std::size_t, std::size_t>>& words);

// Sets the batch's paragraphs with `breaker`, one price of a hyphen for all
// of them, and adds their lines (and a blank line for each blank item).
void setBatch(LineBreaker& breaker, FillerBatch& batch, const LineStore& store);

// The batches of a text in its order, set on `options.threads` threads (1:
// the caller's own, as each is submitted).
class BatchQueue {
 public:
  // `store` is read when a batch is set: it must outlive the queue.
  BatchQueue(const FillOptions& options, const LineStore& store);
  ~BatchQueue();
  BatchQueue(const BatchQueue&) = delete;
  BatchQueue& operator=(const BatchQueue&) = delete;

  // A batch to gather paragraphs in: one done with, or a new one.
  std::unique_ptr<FillerBatch> spare();
  // The batch goes to be set after those before it: by `breaker` at once
  // on one thread, else by a thread of the queue's. Some batches are
  // ahead of the reader, no more: this waits for the first of them when
  // there are too many.
  void submit(std::unique_ptr<FillerBatch> batch, LineBreaker& breaker);
  // A batch set already goes after those before it.
  void push(std::unique_ptr<FillerBatch> batch);
  // No more batches until the next submit: lineReady waits for them.
  void textEnded(bool ended) { textEnded_ = ended; }

  // The front batch has lines to take.
  bool lineReady() {
    if (frontSet_) return true;
    return lineReadySlow();
  }
  // True while batches are being set that have not been taken; waitReady
  // waits until the first of them is set.
  bool pending() const { return !queue_.empty(); }
  void waitReady();
  // The front batch's next line (its index in `index`), once lineReady
  // said so; it stays valid until the next take.
  const FillerBatch& takeFront(std::size_t& index);

 private:
  void work();
  bool lineReadySlow();
  // What a thread sets batches with besides its breaker.
  struct Scratch {
    std::u32string text;
    std::vector<std::pair<std::size_t, std::size_t>> words;
  };
  // Sets `batch`: its words found, its paragraphs set, its lines stored.
  void setOne(FillerBatch& batch, LineBreaker& breaker, Scratch& scratch);
  // Waits, `lock` held, until `batch` is set.
  void waitSet(const FillerBatch& batch, std::unique_lock<std::mutex>& lock);
  // Wakes a sleeping worker for every batch waiting, `lock` held.
  void wakeAll();

  FillOptions options_;
  const LineStore& store_;
  // In the order of the text; the lines of the first are taken.
  std::deque<std::unique_ptr<FillerBatch>> queue_;
  std::unique_ptr<FillerBatch> spent_;  // the batch the last line taken came from
  // Done with, to be used again: as many as may be ahead of the reader,
  // so that a batch's memory is reused, not given back and asked for again.
  std::vector<std::unique_ptr<FillerBatch>> spare_;
  // Batches set or being set ahead of the reader, at most.
  std::size_t ahead_ = 2;
  Scratch scratch_;  // the caller's, on one thread
  std::size_t taken_ = 0;
  bool frontSet_ = false;  // the first batch is known to be set
  bool textEnded_ = false;
  // The threads and what they share.
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable batchSet_;
  std::deque<FillerBatch*> work_;
  // A worker is woken only when more batches wait than the awake ones
  // will take as they finish theirs.
  std::size_t sleeping_ = 0;
  const FillerBatch* waitingFor_ = nullptr;  // the batch the reader waits for
  bool stopping_ = false;
};

}  // namespace gw
