// The display refresh: paints what the instrument model took from the reports into
// the main window and the setup dialog. Runs on the main thread only.
#pragma once

namespace tomq {

class TF_TNX;
class TF_Setup;

struct TReSync {
  // The model takes the reports (InstrumentModel::takeReports), then Paint.
  static void Invoke(TF_TNX& main, TF_Setup& setup);
  // Paints the model's snapshot and kept values; changes nothing in the model.
  static void Paint(TF_TNX& main, TF_Setup& setup);
};

}  // namespace tomq
