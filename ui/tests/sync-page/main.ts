// A bare page with the annotations store and the save sync against the
// server named in its "vesko-backend" meta element, which the server that
// serves the page fills in; driven by the browser test.
import { createAnnotationsStore, type AnnotationsStore } from '../../data/annotations';
import { createLastLocation } from '../../data/location';
import { createSavesDialog } from '../../data/saves-dialog';
import { backendUrl } from '../../data/sources';
import { createSaveSync, type SaveSync } from '../../data/sync';

export interface SyncTestPage {
  store: AnnotationsStore;
  sync: SaveSync;
  started: boolean;
  openDialog(): void;
}

const store = createAnnotationsStore();
const sync = createSaveSync({ server: backendUrl(), store, location: createLastLocation() });
const page: SyncTestPage = {
  store,
  sync,
  started: false,
  openDialog: () => void createSavesDialog(sync),
};
(window as unknown as { veskoTest: SyncTestPage }).veskoTest = page;
void sync.start().then(() => {
  page.started = true;
});
