// A TCP server for one line-based protocol, on the event loop of the thread that
// owns it. Each connection gets a session; every complete line goes to the session,
// whose answer is written back.
//
// Bounds that keep one client from hurting the others or the program:
// - at most maxClients connections; when one more comes, the client that has been
//   quiet longest (whose last line, or connection, is the oldest) is closed to make
//   room: a client that speaks keeps its place, and idle connections (a crashed
//   client, a path that died behind a NAT, a program that connected and never spoke)
//   can never lock the others out;
// - a line longer than maxLine bytes is dropped as it arrives and answered once
//   with "RPRT -1" when it ends; a line that never ends holds at most maxLine bytes;
// - per event-loop turn at most linesPerTurn lines of one client are handled; the
//   rest waits for the next turn, so other clients and the window get their turn;
// - a client that does not read its answers is not served while more than
//   maxUnsent bytes wait to go to it; at most readBuffer bytes wait unread.
// - a client whose path died (nothing comes back, not even to TCP's probes) is
//   dropped within about 20 s; a client that is merely idle keeps its place until a
//   new client needs it.
//
// A client that ends its side of the connection after its commands (a script's
// one-shot query) still gets every answer: what it sent is handled at once, the last
// line even without its newline, and the connection closes once the answers are out.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace tomq::remote {

struct LineLimits {
  int maxClients = 32;
  std::size_t maxLine = 1024;
  int linesPerTurn = 16;
  qint64 maxUnsent = 64 * 1024;
  qint64 readBuffer = 16 * 1024;
};

// One connection's handler: the answer to one line, and whether to close afterwards.
using LineHandler = std::function<std::string(std::string_view line, bool& quit)>;

class LineServer : public QObject {
 public:
  using SessionFactory = std::function<LineHandler()>;

  LineServer(SessionFactory factory, LineLimits limits = {}, QObject* parent = nullptr);
  ~LineServer() override;

  // Starts listening; false with errorString() set when the address cannot be used.
  bool listen(const QHostAddress& address, quint16 port);
  QString errorString() const;
  quint16 port() const;
  int clientCount() const;
  // Told of every client that connects (true) and that goes (false), as
  // "address:port"; for the service's log.
  using ClientNote = std::function<void(const QString& peer, bool connected)>;
  void setClientNote(ClientNote note) { clientNote_ = std::move(note); }

 private:
  struct Client;
  void accept();
  void serve(const std::shared_ptr<Client>& c);
  void schedule(const std::shared_ptr<Client>& c);
  void finish(const std::shared_ptr<Client>& c);
  bool answer(Client& c, std::string_view line, bool tooLong);
  bool takeLine(Client& c, std::string& line, bool& tooLong);
  void drop(const std::shared_ptr<Client>& c);
  void makeRoom();

  SessionFactory factory_;
  ClientNote clientNote_;
  LineLimits limits_;
  QTcpServer* server_;
  std::vector<std::shared_ptr<Client>> clients_;
  unsigned long long activity_ = 0;  // counts connections and lines, for the quietest
};

}  // namespace tomq::remote
