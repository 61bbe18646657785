/*
 * Gives the model tests a fresh database behind a request layer that they can count and disturb.
 * Record classes reach the data through the globally installed module, which forwards to
 * RestContado and from there to the database. A test sets the hook to throw or to change some
 * state before a request goes on, and compares the counter before and after an operation. The
 * module is installed after the base set-up and removed before the base tear-down.
 */
#pragma once
// A temporary database with the whole model, the in-process data module installed over it and a
// scripted UI bridge; every record operation of a test goes through a counting wrapper that can
// also make chosen attempts fail.
#include "support/banco_teste.h"

#include "model/dbModelo.h"

#include <functional>
#include <memory>

class RestContado : public orm::Rest {
public:
    // Keeps a reference only, so the wrapped object must outlive this one.
    explicit RestContado(orm::Rest& inner) : inner_(inner) {}

    // Counts attempts, including those the hook makes fail; transaction calls and lastErrorText
    // are left out.
    int pedidos = 0;
    // Called before every request with its name; may throw to make the attempt raise.
    std::function<void(const char*)> antes;

    const orm::Model& model() const override { return inner_.model(); }
    bool retrieve(orm::Record& r, qint64 id) override {
        passo("retrieve");
        return inner_.retrieve(r, id);
    }
    std::unique_ptr<orm::ResultTable> select(const orm::TableDef& t, const QStringList& f, const QString& w,
                                             const QVariantList& p) override {
        passo("select");
        return inner_.select(t, f, w, p);
    }
    qint64 add(orm::Record& r, bool s, bool f) override {
        passo("add");
        return inner_.add(r, s, f);
    }
    bool update(const orm::Record& r) override {
        passo("update");
        return inner_.update(r);
    }
    bool remove(const orm::TableDef& t, qint64 id) override {
        passo("remove");
        return inner_.remove(t, id);
    }
    std::optional<qint64> count(const orm::TableDef& t, const QString& w, const QVariantList& p) override {
        passo("count");
        return inner_.count(t, w, p);
    }
    bool sendBatch(const orm::Batch& b, std::vector<qint64>* ids) override {
        passo("sendBatch");
        return inner_.sendBatch(b, ids);
    }
    // Transaction control passes straight through, so the hook cannot interrupt it.
    bool transactionBegin() override { return inner_.transactionBegin(); }
    bool commit() override { return inner_.commit(); }
    bool rollback() override { return inner_.rollback(); }
    bool inTransaction() const override { return inner_.inTransaction(); }
    std::unique_ptr<orm::ResultTable> readOnlyQuery(const QString& sql, const QVariantList& p) override {
        passo("readOnlyQuery");
        return inner_.readOnlyQuery(sql, p);
    }
    QString lastErrorText() const override { return inner_.lastErrorText(); }

private:
    // Counts before calling the hook: when the hook throws, the attempt is still recorded and the
    // inner request never runs.
    void passo(const char* nome) {
        ++pedidos;
        if (antes)
            antes(nome);
    }
    orm::Rest& inner_;
};

class ModeloTest : public BancoTeste {
protected:
    void SetUp() override {
        // A fatal failure in the base set-up ends this method here, before db is dereferenced.
        ASSERT_NO_FATAL_FAILURE(BancoTeste::SetUp());
        rest = std::make_unique<RestContado>(*db);
        dm = std::make_unique<TModuloDadosEmProcesso>(*rest);
        DefineModuloDados(dm.get());
    }
    void TearDown() override {
        // The installed pointer is not owning, so it is cleared before the objects behind it go
        // away.
        DefineModuloDados(nullptr);
        BancoTeste::TearDown();
    }

    // Declared before dm so that it is destroyed after the module built over it.
    std::unique_ptr<RestContado> rest;
    std::unique_ptr<TModuloDadosEmProcesso> dm;
};
