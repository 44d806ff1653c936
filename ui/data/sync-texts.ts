// What the player reads about the save sync.

export type SyncState = 'local' | 'syncing' | 'synced' | 'offline';

/** Short titles for the header button. */
export const SYNC_TITLES: Record<SyncState, string> = {
  local: 'Saved on this device only',
  syncing: 'Syncing…',
  synced: 'Saved to the server',
  offline: 'Server unreachable — saved on this device',
};

/** The saves dialog's status text. */
export const SYNC_TEXTS: Record<SyncState, string> = {
  local:
    'Your marks and notes are saved on this device only. Export a backup to keep a copy or move them to another device.',
  syncing: 'Syncing…',
  synced:
    'Your marks and notes are saved to the server, so they survive clearing your browser and work on any device with your save code.',
  offline: 'Can’t reach the server right now. Everything is safe on this device and will sync when it’s back.',
};

export const NO_SERVER_MESSAGE = 'Saves are only kept on this device here, so there is nothing to email.';
export const UNREACHABLE_MESSAGE = 'Can’t reach the server right now. Try again in a moment.';
export const EMAIL_FAILED_MESSAGE = 'The email could not be sent.';
