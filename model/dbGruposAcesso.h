#pragma once
#include "model/dbModelo.h"

#include <initializer_list>
#include <vector>

enum TAcesso : quint8 { acAcessa, acInclui, acAltera, acApaga };
ORM_ENUM_NAMES(TAcesso, "acAcessa", "acInclui", "acAltera", "acApaga")

// A set of TAcesso values.
class TAcessos {
public:
    constexpr TAcessos() = default;
    constexpr TAcessos(std::initializer_list<TAcesso> valores) {
        for (TAcesso a : valores)
            bits_ |= bit(a);
    }

    constexpr bool contains(TAcesso a) const { return (bits_ & bit(a)) != 0; }
    constexpr bool isEmpty() const { return bits_ == 0; }
    constexpr TAcessos& include(TAcesso a) {
        bits_ |= bit(a);
        return *this;
    }
    constexpr TAcessos& exclude(TAcesso a) {
        bits_ &= quint8(~bit(a));
        return *this;
    }
    constexpr TAcessos operator|(TAcessos o) const { return fromBits(bits_ | o.bits_); }
    constexpr TAcessos operator&(TAcessos o) const { return fromBits(bits_ & o.bits_); }
    constexpr bool operator==(const TAcessos&) const = default;
    constexpr quint8 bits() const { return bits_; }
    static constexpr TAcessos fromBits(quint8 b) {
        TAcessos s;
        s.bits_ = quint8(b & 0x0F);
        return s;
    }

private:
    static constexpr quint8 bit(TAcesso a) { return quint8(1u << a); }
    quint8 bits_ = 0;
};

// Mailbox IDs.
using TCaixas = std::vector<qint64>;

// The rights of screen IDTela in a screen-rights text: one block per screen, "<" + screen number
// + "@" + four "1"/"0" flags (access, insert, alter, delete) + ">". The empty set when the text
// has no block for the screen, and also when the block is damaged (no ">" or not exactly four
// flags): a damaged block grants nothing.
TAcessos AcessosATelaDoTexto(const QString& AcessaTelas, int IDTela);

// The IDs of a dot-delimited list (".3.12." gives 3, 12), in stored order. Empty elements
// (doubled points) and elements that are not numbers are skipped.
TCaixas IDsDaLista(const QString& Lista);

// An access group: the mailboxes it sees and receives, its screen rights, its reports.
class TSQLGruposAcesso : public TSQLRecordBase {
    REGISTRO(TSQLGruposAcesso)
public:
    QString Nome;
    QString AcessaCaixas; // mailbox IDs, dot-delimited
    QString RecebeCaixas; // mailbox IDs, dot-delimited
    QString AcessaTelas;
    QString AssinaturasCabecalho;
    QString AssinaturasRodape;
    bool AcessaConfigGlobal = false;
    bool Clientes_AcessaAtendimento = false;
    bool Emails_PodeDesignar = false;
    QString Relatorios; // report IDs, dot-delimited
    bool Emails_PodeLimparSPAM = false;
    bool Emails_PodeLimparLixeira = false;

    // The group's rights on a screen (AcessaTelas). Callers test TSQLUsuarios::Administrador
    // first: an administrator holds every right without consulting the group.
    TAcessos AcessosATela(int IDTela) const;
    // AcessaCaixas and RecebeCaixas as arrays.
    TCaixas AcessaCaixasArray() const;
    TCaixas RecebeCaixasArray() const;
};
