#pragma once
// The band-report engine: renders a layout over named result tables into a page list.
//
// A rendering walks the report's pipeline row by row: page header and title, group headers on
// each break, the detail band (with its child bands and sub-reports over linked detail
// pipelines), group footers, the summary and the page footer at the bottom of every page. Bands
// that do not fit move to the next page; a band whose memos stretched past the page splits
// between lines. Texts that print the page count ("page N of M") are written once every page is;
// with a two-pass layout whose scripts may read the page count, a first pass counts the pages.
//
// Scripts are JavaScript run on the calling thread, on a QJSEngine that the thread keeps between
// its renderings: each rendering's globals are deleted when it ends, and an engine whose built-in
// objects a script changed is dropped, so nothing a script did is seen by the next rendering. A
// layout without scripts runs without an engine. A watchdog thread interrupts a script call that
// runs longer than the time limit. Needs a QGuiApplication (fonts are measured as the devices draw
// them).
#include "platform/orm/ResultTable.h"
#include "platform/report/Layout.h"
#include "platform/report/PageList.h"

#include <QDateTime>
#include <QLocale>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace report {

// A rendering that failed: a missing pipeline or field, a script error, a stopped script.
class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Master-detail: the rows of the detail pipeline whose detail field equals the master's field;
// with skipWhenEmpty a master row without detail rows is not printed.
struct Link {
    QString master, masterField, detail, detailField;
    bool skipWhenEmpty = false;
};

struct DataSet {
    // Result tables by pipeline name (names compare without regard to case).
    std::map<QString, std::shared_ptr<const orm::ResultTable>> tables;
    std::vector<Link> links;
    void add(const QString& pipeline, std::shared_ptr<const orm::ResultTable> table) {
        tables[pipeline] = std::move(table);
    }
};

// What the caller keeps for one rendering (read by its script functions). startPass is called
// before each pass, so that state kept by scripts starts afresh in the pass that is printed.
class ScriptContext {
public:
    virtual ~ScriptContext();
    virtual void startPass(int pass) {}
};

// A function offered to report scripts. It reads its arguments by position; an exception it
// throws fails the script (and so the rendering) with the exception's text.
struct ScriptFunction {
    QString name;
    QString declaration; // the text the designer shows for it
    std::function<QVariant(const QVariantList& args, ScriptContext* context)> call;
};

// Process-wide registry of script functions; every rendering offers those registered when it starts.
class FunctionRegistry {
public:
    static void add(ScriptFunction f); // replaces one of the same name
    static void remove(const QString& name);
    static std::vector<ScriptFunction> all(); // in the order registered
    static std::optional<ScriptFunction> find(const QString& name);
    // Grows with every change: script engines kept between renderings are made again after one.
    static quint64 generation();

private:
    static std::mutex& mutex();
    static std::vector<ScriptFunction>& list();
    static quint64& changes();
};

// A text that prints the page count, in a page already handed to a PageSink: its item's text,
// known once every page is.
struct PageText {
    int page = 0; // from 0, in the order the pages were handed over
    int item = 0; // index in that page's items
    QString text;
};

// Takes the pages of a rendering one by one as each is finished (those of the pass that is
// printed), for a caller that sends them on while the report goes on; render() then returns a page
// list without pages or images. Called on the rendering's thread.
class PageSink {
public:
    virtual ~PageSink();
    // An image the pages refer to by this index: each once, before the first page that shows it.
    virtual void image(int index, const QByteArray& bytes) = 0;
    // A finished page. A text that prints the page count is empty in it until pageTexts.
    virtual void page(PageContent&& page) = 0;
    // Once, after the last page: the texts that print the page count.
    virtual void pageTexts(std::vector<PageText> texts) = 0;
};

struct RenderOptions {
    QVariantMap parameters; // report.parameter(name) in scripts
    QString title;          // the page list's title
    QString sortField;      // when set, replaces the main report's sort order
    std::shared_ptr<ScriptContext> context;
    int scriptTimeoutMs = 10000; // longest run of one script call
    int maxPages = 500000;
    QLocale locale = QLocale::c(); // numbers and dates without a format of their own
    QDateTime now;                 // date and time variables (default: the rendering's start)
    PageSink* sink = nullptr;      // when set, takes the pages as they are finished
};

// Throws RenderError (and LayoutError for a layout that makes no sense over this data).
PageList render(const Layout& layout, const DataSet& data, const RenderOptions& options = {});

// How many script engines the process has made so far (renderings reuse their thread's engine).
quint64 scriptEnginesMade();

// Value formatting shared with the devices and tests: "#,##0.00"-style number patterns (prefix and
// suffix texts allowed), date patterns with dd/mm/yyyy hh:nn:ss; empty pattern: the locale's form.
QString formatValue(const QVariant& value, const QString& pattern, const QLocale& locale);

} // namespace report
