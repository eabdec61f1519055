// The display refresh: turns the reported link-state values into what the main
// window and the setup dialog show. Runs on the main thread only.
#pragma once

namespace tomq {

class TF_TNX;
class TF_Setup;

struct TReSync {
  static void Invoke(TF_TNX& main, TF_Setup& setup);
};

}  // namespace tomq
