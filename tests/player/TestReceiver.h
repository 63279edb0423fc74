/*
 * Records, for the gate tests, every page-callable call as text in a call log, so tests can
 * compare which calls arrived, in what order and on which thread. PageMethods binds each
 * page-visible name to a member; a public member left out of it, such as Secret, cannot be reached
 * by name. Every entry goes through Record, which then runs the optional AfterCall hook, where
 * tests destroy gates or receivers mid-delivery. The log is held by shared pointer, so tests can
 * still read it after the receiver is gone.
 */
#pragma once

// A page receiver for the tests: it writes every call it gets, with its arguments, to a log
// that may outlive it.

#include "PageDispatch.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

struct TCallLog
{
    QStringList Calls;      // "Name(arg|arg)", texts in brackets
    // Cleared by Record the first time a call arrives off the application's thread, and never set
    // back.
    bool AllOnMainThread = true;
};

class TTestReceiver : public TPageReceiver
{
public:
    explicit TTestReceiver(std::shared_ptr<TCallLog> Log = std::make_shared<TCallLog>())
        : FLog(std::move(Log))
    {
    }

    void ScriptLoaded() { Record(QStringLiteral("ScriptLoaded()")); }
    void PlayerReady() { Record(QStringLiteral("PlayerReady()")); }
    void PlayerStateChanged(std::int32_t State) { Record(Call(u"PlayerStateChanged", {Num(State)})); }
    void OnError(std::int32_t Code) { Record(Call(u"OnError", {Num(Code)})); }
    void MapCenterMoved(const QString &lat, const QString &lon)
    {
        Record(Call(u"MapCenterMoved", {Text(lat), Text(lon)}));
    }
    void geocodeError(QString Value) { Record(Call(u"geocodeError", {Text(Value)})); }
    void Answered(std::int32_t Count) { Record(Call(u"Answered", {Num(Count)})); }
    void Ping(std::int32_t N) { Record(Call(u"Ping", {Num(N)})); }
    void Flag(bool On) { Record(Call(u"Flag", {On ? QStringLiteral("true") : QStringLiteral("false")})); }
    void Scale(double Factor) { Record(Call(u"Scale", {QString::number(Factor)})); }
    void Wide(std::int64_t Value) { Record(Call(u"Wide", {QString::number(Value)})); }
    void Single(float Value) { Record(Call(u"Single", {QString::number(Value)})); }
    void Mixed(std::int32_t N, const QString &S, bool B, double D)
    {
        Record(Call(u"Mixed", {Num(N), Text(S), B ? QStringLiteral("true") : QStringLiteral("false"),
                               QString::number(D)}));
    }
    int Boom()
    {
        Record(QStringLiteral("Boom()"));
        // Logged before throwing, so a test sees that the call was reached even though it fails.
        throw std::runtime_error("boom");
    }
    // Public, but not page-callable.
    void Secret() { Record(QStringLiteral("Secret()")); }

    const TPageMethods &PageMethods() const override
    {
        // A function-local static, built once and shared by every receiver.
        static const TPageMethods methods{
            PageMethod(QStringLiteral("ScriptLoaded"), &TTestReceiver::ScriptLoaded),
            PageMethod(QStringLiteral("PlayerReady"), &TTestReceiver::PlayerReady),
            PageMethod(QStringLiteral("PlayerStateChanged"), &TTestReceiver::PlayerStateChanged),
            PageMethod(QStringLiteral("OnError"), &TTestReceiver::OnError),
            PageMethod(QStringLiteral("MapCenterMoved"), &TTestReceiver::MapCenterMoved),
            PageMethod(QStringLiteral("geocodeError"), &TTestReceiver::geocodeError),
            PageMethod(QStringLiteral("Answered"), &TTestReceiver::Answered),
            PageMethod(QStringLiteral("Ping"), &TTestReceiver::Ping),
            PageMethod(QStringLiteral("Flag"), &TTestReceiver::Flag),
            PageMethod(QStringLiteral("Scale"), &TTestReceiver::Scale),
            PageMethod(QStringLiteral("Wide"), &TTestReceiver::Wide),
            PageMethod(QStringLiteral("Single"), &TTestReceiver::Single),
            PageMethod(QStringLiteral("Mixed"), &TTestReceiver::Mixed),
            PageMethod(QStringLiteral("Boom"), &TTestReceiver::Boom),
        };
        return methods;
    }

    TCallLog &Log() { return *FLog; }
    // Runs after every call is logged; a test may destroy the gate or the receiver in it.
    std::function<void(const QString &call)> AfterCall;

private:
    static QString Num(std::int64_t value) { return QString::number(value); }
    // Text arguments are bracketed, so an empty text still shows: Call(u"MapCenterMoved",
    // {Text("1"), Text("")}) gives "MapCenterMoved([1]|[])".
    static QString Text(const QString &value) { return QLatin1Char('[') + value + QLatin1Char(']'); }
    static QString Call(QStringView name, const QStringList &args)
    {
        return name.toString() + QLatin1Char('(') + args.join(QLatin1Char('|')) + QLatin1Char(')');
    }

    void Record(const QString &call)
    {
        const std::shared_ptr<TCallLog> log = FLog; // the receiver may be gone after AfterCall
        // Compares against the application instance's thread, so an application object must exist
        // whenever a call is recorded.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            log->AllOnMainThread = false;
        log->Calls << call;
        if (AfterCall)
            AfterCall(call);
    }

    std::shared_ptr<TCallLog> FLog;
};
