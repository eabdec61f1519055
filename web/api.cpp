/*
 * Turns a client's JSON text into a Request, and the server's answers and news into compact JSON
 * text. parseRequest lets the shared command parser go first and adds the three control messages
 * on top; the message builders each fill one JSON object whose "type" field names the message.
 * Nothing is kept between calls.
 */
#include "web/api.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <array>
#include <utility>

namespace tomq::web {

namespace {

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

}  // namespace

Request parseRequest(QByteArrayView text, InstrumentSet set) {
  commands::Parsed p = commands::parse(text, set);
  Request r;
  r.outcome = p.outcome;
  r.command = p.command;
  r.cmd = std::move(p.cmd);
  r.error = std::move(p.error);
  // The shared parser's verdict stands unless it did not know the name, and type then keeps its
  // default, Command. When "keepControl" comes back Unknown, the table below matches it, sets the
  // type and turns the outcome into Ok, clearing the error the parser left.
  if (r.outcome != Request::Outcome::Unknown) return r;
  struct Control {
    const char* name;
    Request::Type type;
  };
  static constexpr std::array<Control, 3> kControl{
      {{"requestControl", Request::Type::RequestControl},
       {"releaseControl", Request::Type::ReleaseControl},
       {"keepControl", Request::Type::KeepControl}}};
  for (const Control& c : kControl) {
    if (r.cmd == QLatin1String(c.name)) {
      r.type = c.type;
      r.outcome = Request::Outcome::Ok;
      r.error.clear();
      return r;
    }
  }
  return r;
}

QByteArray stateMessage(const Snapshot& s) {
  QJsonObject o = commands::stateObject(s);
  o.insert(QStringLiteral("type"), QStringLiteral("state"));
  return compact(o);
}

QByteArray controlMessage(Role role, Holder holder, bool requested, int clients) {
  const char* holderName = holder == Holder::You     ? "you"
                           : holder == Holder::Other ? "other"
                                                     : "nobody";
  return compact({{QStringLiteral("type"), QStringLiteral("control")},
                  {QStringLiteral("role"), role == Role::Controller ? QStringLiteral("controller")
                                                                    : QStringLiteral("viewer")},
                  {QStringLiteral("holder"), QLatin1String(holderName)},
                  {QStringLiteral("requested"), requested},
                  {QStringLiteral("clients"), clients}});
}

QByteArray ackMessage(const QString& cmd, bool ok, const QString& error, const QJsonValue& value) {
  QJsonObject o{{QStringLiteral("type"), QStringLiteral("ack")},
                {QStringLiteral("cmd"), cmd},
                {QStringLiteral("ok"), ok}};
  // An empty error is left out, so the field appears only with text in it. A JSON null value is
  // still sent; only Undefined means there is none.
  if (!error.isEmpty()) o.insert(QStringLiteral("error"), error);
  if (!value.isUndefined()) o.insert(QStringLiteral("value"), value);
  return compact(o);
}

}  // namespace tomq::web
