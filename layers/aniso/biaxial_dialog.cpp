// The anisotropic layer dialog: the exchange of the layer's fields with the
// controls of LAYER_BIAXIALANISO_DLG, ..._DLG4 (with the lattice group) and
// ..._DLG3 (the free-carrier kinds, whose carrier group follows), and the
// dialog's own buttons and radio groups.
#include <string>

#include "core/layer_dialog_exchange.h"
#include "layers/aniso/biaxial_layer.h"
#include "model/filedlg.h"
#include "model/material_file.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace {

// The position in each of these three tables is the material slot; for the radios it is also the
// anisoType value the button stands for.
constexpr int kTypeRadios[3] = {329, 330, 367};
constexpr int kButtons[3] = {317, 321, 325};
constexpr int kLabels[3] = {318, 322, 326};
constexpr int kLatticeModes[2] = {42009, 42005};

// The dialog title of the kind, and that of its coupled variant (null when
// the kind has none); null titles keep the template's caption.
struct KindTitle {
  int kind;
  const char* title;
  const char* coupled;
};
// A kind without a row here, such as 72 or 73, gets a null title and so keeps the template's
// caption.
constexpr KindTitle kTitles[] = {
    {18, "Biaxial Anisotropic Layer", "Biaxial Anisotropic Layer coupled to Anisotropic Layer"},
    {19, "Cholesteric Liquid Crystal Layer", nullptr},
    {20, "Magneto Optic Layer", nullptr},
    {21, "Biaxial Anisotropic Layer, Type #2",
     "Biaxial Anisotropic Layer (Type #2) coupled to Anisotropic Layer"},
    {51, "Enhanced Cholesteric Liquid Crystal Layer", nullptr},
    {52, "Biaxial Anisotropic Layer, Type #2b", nullptr},
    {69, "Magneto Optic Layer, Type #2", nullptr},
    {70, "Triclinic Anisotropic Layer", "Triclinic Anisotropic Layer coupled to Anisotropic Layer"},
    {71, "Triclinic Anisotropic Layer, Type #2",
     "Triclinic Anisotropic Layer (Type #2) coupled to Anisotropic Layer"},
    {79, "Meta Material Layer", "Meta Material Layer coupled to Anisotropic Layer"},
    {80, "Meta Material Layer, Type #2",
     "Meta Material Layer (Type #2) coupled to Anisotropic Layer"},
    {81, "Triclinic Meta Material Layer",
     "Triclinic Meta Material Layer coupled to Anisotropic Layer"},
    {82, "Triclinic Meta Material Layer, Type #2",
     "Triclinic Meta Material Layer (Type #2) coupled to Anisotropic Layer"},
    {83, "Triclinic Magneto Optic Layer", nullptr},
    {84, "Triclinic Magneto Optic Layer, Type #2", nullptr},
    {65, "Gen MO-Biaxial Anisotropic Layer",
     "Gen MO-Biaxial Anisotropic Layer coupled to Anisotropic Layer"},
    {66, "Gen MO-Biaxial Anisotropic Layer, Type #2",
     "Gen MO-Biaxial Anisotropic Layer (Type#2) coupled to Anisotropic Layer"},
};

}  // namespace

// The coupled title needs both a coupled text in the table and an anisotropic material 1: kind 18
// over such a material gives the coupled text, kind 19 its plain title.
const char* BiaxialLayer::DialogTitle() {
  for (const KindTitle& t : kTitles) {
    if (t.kind != kind) continue;
    if (t.coupled != nullptr && materials[0] != nullptr && materials[0]->AnisotropyCount() != 0)
      return t.coupled;
    return t.title;
  }
  return nullptr;
}

// One pass serves both directions: direction 1 fills the controls from the fields, otherwise the
// same calls read the controls into the fields. The steps under `put` change captions, visibility
// and enabling, which have nothing to read back.
int BiaxialLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  const bool put = dialog.DlgExchangeDirection() == 1;
  dialog.DlgExchangeRadio(kTypeRadios, 3, anisoType);
  KindFlags();
  if (put) {
    const char* title = DialogTitle();
    if (title != nullptr && dialog.DlgWindow() != nullptr)
      platform::SetWindowText(dialog.DlgWindow(), title);
    // These are the kinds for which FitParmAddress offers parameter 3, the turns field.
    const int turnsShown = kind == 19 || kind == 51 || kind == 52 ? 1 : 0;
    for (int id : {3000, 3001, 3002}) dialog.DlgShowItem(id, turnsShown);
    if (magnetoOptic) {
      dialog.DlgSetText(330, "Mag-Opt '&Q':");
      dialog.DlgSetText(367, "&Uniaxial:");
    }
    // The type-2 kinds show their tilt angles on the controls that otherwise hold Phi, Theta and
    // Psi, so the captions must follow the fields chosen at the end of this method.
    if (type2) {
      dialog.DlgSetText(2000, "&Phi2");
      dialog.DlgSetText(2001, "Theta&X");
      dialog.DlgSetText(2002, "Theta&Y");
    }
    // Slots up to anisoType are in use: with anisoType 1 the first two buttons are enabled and the
    // third is disabled. An empty slot's label is left as it is, so whoever empties a slot must
    // clear the label too.
    for (int i = 0; i < 3; ++i) {
      if (materials[i] != nullptr) dialog.DlgSetText(kLabels[i], materials[i]->LayerName());
      dialog.DlgEnableItem(kButtons[i], i <= anisoType ? 1 : 0);
    }
  }
  // The last argument follows the parameter numbering of FitParmAddress; the two must change
  // together.
  FitParmCheckBox(dialog, 105, 0);
  FitParmCheckBox(dialog, 108, 1);
  FitParmCheckBox(dialog, 110, 2);
  FitParmCheckBox(dialog, 3002, 3);
  // The lattice group lives in the triclinic template only: the free-carrier
  // template has carrier values on those controls, which the lattice must
  // never overwrite, so those kinds keep their lattice as the files give it.
  if (triclinic && !freeCarrier) {
    // The lattice frame is fixed with c along z and a in the x-z plane, which leaves a[2], b[0]
    // and b[2] as the components a user can enter.
    c[0] = c[1] = 0.0;
    c[2] = 1.0;
    a[1] = 0.0;
    SyncLattice(true);
    dialog.DlgExchangeRadio(kLatticeModes, 2, latticeDefMode);
    dialog.DlgExchangeDoubleFmt(3023, a[2], "%.5g");
    FitParmCheckBox(dialog, 3024, 4);
    dialog.DlgExchangeDoubleFmt(3019, b[0], "%.5g");
    FitParmCheckBox(dialog, 3021, 5);
    dialog.DlgExchangeDoubleFmt(3026, b[2], "%.5g");
    FitParmCheckBox(dialog, 3025, 6);
    // Brings vectors and angles into step before the angles are exchanged, so a put shows angles
    // that match the vectors.
    SyncLattice(true);
    dialog.DlgExchangeDoubleFmt(42010, alpha, "%.5g");
    FitParmCheckBox(dialog, 42036, 7);
    dialog.DlgExchangeDoubleFmt(42033, beta, "%.5g");
    FitParmCheckBox(dialog, 42037, 8);
    dialog.DlgExchangeDoubleFmt(42034, gamma, "%.5g");
    FitParmCheckBox(dialog, 42038, 9);
    // When reading, both groups have now been taken from the controls, and this call lets the mode
    // decide: in mode 1 the angles just read are replaced by those of the vectors, in mode 0 the
    // vectors are replaced by those of the angles.
    SyncLattice(true);
    if (put) {
      // Mode 1 opens the vector components and their fit boxes and locks the angles; mode 0 does
      // the reverse.
      const int byComponents = latticeDefMode == 1 ? 1 : 0;
      for (int id : {3023, 3019, 3026, 3024, 3021, 3025}) dialog.DlgEnableItem(id, byComponents);
      for (int id : {42010, 42033, 42034, 42036, 42037, 42038})
        dialog.DlgEnableItem(id, 1 - byComponents);
      // These components are derived or fixed, so they are shown but not read back.
      dialog.DlgSetDoubleFmt(3008, a[0], "%.5g");
      dialog.DlgSetDoubleFmt(3011, a[1], "%.5g");
      dialog.DlgSetDoubleFmt(3020, b[1], "%.5g");
      dialog.DlgSetDoubleFmt(3028, c[0], "%.5g");
      dialog.DlgSetDoubleFmt(3030, c[1], "%.5g");
      dialog.DlgSetDoubleFmt(3029, c[2], "%.5g");
    }
  }
  // Both branches of each conditional are fields, so it yields the field itself and the exchange
  // can store into it. The Euler angles of a type-2 kind are derived values and would be
  // overwritten if edited.
  dialog.DlgExchangeDoubleFmt(104, type2 ? phi2 : phi, "%.5g");
  dialog.DlgExchangeDoubleFmt(106, type2 ? thetaX : theta, "%.5g");
  dialog.DlgExchangeDoubleFmt(109, type2 ? thetaY : psi, "%.5g");
  dialog.DlgExchangeDoubleFmt(3001, turns, "%.5g");
  return 1;
}

void BiaxialLayer::GetControls(LayerDialogExchange& dialog) { dialog.DlgGetData(); }

void BiaxialLayer::PutControls(LayerDialogExchange& dialog) { dialog.DlgPutData(); }

// Returns 1 for a control handled here and 0 for one left to the caller. Each branch reads the
// controls before it puts them back, so that edits typed but not yet stored survive the refresh.
int BiaxialLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  for (int i = 0; i < 3; ++i) {
    if (control == kTypeRadios[i]) {
      GetControls(dialog);
      // Set after the read, because the read itself stores a value into anisoType; the put then
      // enables the material buttons for the new count.
      anisoType = i;
      PutControls(dialog);
      return 1;
    }
    if (control != kButtons[i]) continue;
    // Shift is any of the upper twelve bits of the key state.
    if ((platform::GetKeyState(VK_SHIFT) & 0xFFF0) != 0) {
      GetControls(dialog);
      SetMaterial(i, nullptr);
      // The put below skips empty slots, so the old name would stay on the label without this.
      dialog.DlgSetText(kLabels[i], "");
      PutControls(dialog);
    } else {
      // The file dialog leaves its choice in FilePath, which is copied before the load.
      FilePath.clear();
      if (filedlg(1, 1) != 0) {
        GetControls(dialog);
        std::string chosen = FilePath;
        LayerBase* loaded = LoadMaterialFile(chosen, 0);
        // A failed load leaves the slot with its old material; a successful one hands the new
        // layer to the slot, which deletes the old one.
        if (loaded != nullptr) SetMaterial(i, loaded);
      }
      PutControls(dialog);
    }
    if (dialog.DlgWindow() != nullptr) platform::SetFocus(dialog.DlgWindow());
    return 1;
  }
  // The read takes in the new mode and syncs the lattice by it; the put then swaps which group is
  // enabled.
  if (control == kLatticeModes[0] || control == kLatticeModes[1]) {
    GetControls(dialog);
    PutControls(dialog);
    return 1;
  }
  return 0;
}
