// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createAnnotationsStore } from '../../data/annotations';
import type { FetchLike } from '../../data/json';
import { createLastLocation } from '../../data/location';
import { BACKUP_FILE_NAME, createSavesDialog, type SavesDialog } from '../../data/saves-dialog';
import { createSaveSync, SAVE_ID_KEY, SYNC_TEXTS, type SaveSync } from '../../data/sync';
import { SaveServer } from './save-server';
import { fakeFetch, jsonResponse, memoryStorage } from './support';

const CODE = 'cccccccccccccccccccccccc';
const OTHER = 'dddddddddddddddddddddddd';
const opened: { dialog: SavesDialog; sync: SaveSync }[] = [];

function open(server: string | null, fetch: FetchLike = new SaveServer().fetch()) {
  const storage = memoryStorage({ [SAVE_ID_KEY]: CODE });
  const store = createAnnotationsStore({ storage });
  const sync = createSaveSync({ server, store, location: createLastLocation({ storage }), storage, fetch });
  const clipboard = { writeText: vi.fn(async (_text: string) => {}) };
  const dialog = createSavesDialog(sync, { clipboard });
  opened.push({ dialog, sync });
  return { dialog, sync, store, clipboard, root: dialog.element };
}

const texts = (root: Element, selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);
const button = (root: Element, label: string) =>
  [...root.querySelectorAll('button')].find((b) => b.textContent === label) as HTMLButtonElement;
const helpAfter = (root: Element, heading: string) => {
  const h = [...root.querySelectorAll('h4')].find((e) => e.textContent === heading);
  return h?.nextElementSibling?.nextElementSibling?.textContent;
};
const typeInto = (input: HTMLInputElement, value: string) => {
  input.value = value;
  input.dispatchEvent(new Event('input'));
};
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  while (opened.length > 0) {
    const { dialog, sync } = opened.pop()!;
    dialog.dispose();
    sync.dispose();
  }
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('saves dialog', () => {
  it('without a server shows only the status, the backup section and Close', () => {
    const { root } = open(null);
    expect(root.tagName).toBe('DIALOG');
    expect(root.className).toBe('saves');
    expect(root.parentElement).toBe(document.body);
    expect(root.hasAttribute('open')).toBe(true);
    expect(texts(root, 'h3, h4')).toEqual(['Your saves', 'Backup file']);
    expect(root.querySelector('p.status.local')?.textContent).toBe(SYNC_TEXTS.local);
    expect(texts(root, 'button')).toEqual(['Export a backup', 'Close']);
    expect(root.querySelector('input[type="file"]')?.getAttribute('accept')).toBe('application/json,.json');
    expect(root.querySelector('.buttons button.primary')?.textContent).toBe('Close');
  });

  it('with a server shows the save code, e-mail and other-code sections in order', () => {
    const { root } = open('https://saves.test');
    expect(texts(root, 'h3, h4')).toEqual([
      'Your saves',
      'Save code',
      'Email me my save link',
      'Use a different save code',
      'Backup file',
    ]);
    const [code, email, other] = root.querySelectorAll<HTMLInputElement>('.row input:not([type="file"])');
    expect(code?.value).toBe(CODE);
    expect(code?.readOnly).toBe(true);
    expect(email?.type).toBe('email');
    expect(email?.autocomplete).toBe('email');
    expect(email?.placeholder).not.toBe('');
    expect(other?.placeholder).toBe('Paste a save code');
    expect(helpAfter(root, 'Save code')).toBe(
      'Anyone who has this code or link can open and change your saves, so keep it to yourself. Open the link on another device to bring your saves there.',
    );
    expect(helpAfter(root, 'Email me my save link')).toBe(
      'We’ll email you a link that opens this save on any device. We only use your address to send that one message and don’t keep it.',
    );
    expect(texts(root, 'button')).toEqual(['Copy code', 'Copy link', 'Send', 'Use this code', 'Export a backup', 'Close']);
  });

  it('copies the code and the link and says so for 1.5 s', async () => {
    vi.useFakeTimers();
    window.history.replaceState(null, '', '/index.html?backend=x#kell');
    const { root, clipboard } = open('https://saves.test');
    button(root, 'Copy code').click();
    await vi.advanceTimersByTimeAsync(0);
    expect(clipboard.writeText).toHaveBeenLastCalledWith(CODE);
    const copied = [...root.querySelectorAll('button')].find((b) => b.textContent === 'Copied ✓');
    expect(copied).toBeDefined();
    button(root, 'Copy link').click();
    await vi.advanceTimersByTimeAsync(0);
    expect(clipboard.writeText).toHaveBeenLastCalledWith(`http://localhost:3000/index.html?backend=x&save=${CODE}`);
    await vi.advanceTimersByTimeAsync(1500);
    expect(texts(root, '.row button').slice(0, 2)).toEqual(['Copy code', 'Copy link']);
  });

  it('rebuilds on every state change and shows the offline status', async () => {
    const { root, sync } = open('https://saves.test', fakeFetch(() => jsonResponse({}, 503)));
    expect(root.querySelector('p.status')?.className).toBe('status syncing');
    await sync.pull();
    expect(root.querySelector('p.status')?.className).toBe('status offline');
    expect(root.querySelector('p.status')?.textContent).toBe(SYNC_TEXTS.offline);
  });

  it('keeps the caret in the field the player is typing in when it rebuilds', async () => {
    const { root, sync } = open('https://saves.test', fakeFetch(() => jsonResponse({}, 503)));
    const field = root.querySelector<HTMLInputElement>('input[placeholder="Paste a save code"]')!;
    field.focus();
    typeInto(field, 'half a co');
    await sync.pull();
    const rebuilt = root.querySelector<HTMLInputElement>('input[placeholder="Paste a save code"]')!;
    expect(rebuilt).not.toBe(field);
    expect(document.activeElement).toBe(rebuilt);
    expect(rebuilt.value).toBe('half a co');
  });

  it('sends the link, keeping the address, the running flag and the help line through rebuilds', async () => {
    const server = new SaveServer();
    let releaseEmail: () => void = () => {};
    const direct = server.fetch();
    const fetch = fakeFetch(async (url, init) => {
      if (!url.includes('email_save.php')) return direct(url, init);
      await new Promise<void>((resolve) => (releaseEmail = resolve));
      return jsonResponse({ ok: true });
    });
    const { root, sync } = open('https://saves.test', fetch);
    const emailInput = () => root.querySelector<HTMLInputElement>('input[type="email"]')!;

    button(root, 'Send').click();
    await flush();
    expect(fetch.calls).toEqual([]);

    typeInto(emailInput(), 'pilot@example.com');
    emailInput().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await flush();
    expect(helpAfter(root, 'Email me my save link')).toBe('Sending…');
    expect(button(root, 'Send').disabled).toBe(true);
    expect(emailInput().value).toBe('pilot@example.com');
    // A second send while one runs is ignored.
    button(root, 'Send').click();
    await sync.pull();
    expect(helpAfter(root, 'Email me my save link')).toBe('Sending…');
    expect(button(root, 'Send').disabled).toBe(true);

    releaseEmail();
    await flush();
    await flush();
    expect(fetch.calls.filter((c) => c.url.includes('email_save.php'))).toHaveLength(1);
    expect(helpAfter(root, 'Email me my save link')).toBe(
      'Sent to pilot@example.com. It should arrive in a minute or two; check your spam folder if it doesn’t.',
    );
    expect(emailInput().value).toBe('');
    expect(button(root, 'Send').disabled).toBe(false);
  });

  it('shows the reason when the link cannot be sent', async () => {
    const fetch = fakeFetch((url) => jsonResponse(url.includes('email') ? { error: 'Try later' } : {}, url.includes('email') ? 429 : 200));
    const { root } = open('https://saves.test', fetch);
    typeInto(root.querySelector<HTMLInputElement>('input[type="email"]')!, 'pilot@example.com');
    button(root, 'Send').click();
    await vi.waitFor(() => expect(helpAfter(root, 'Email me my save link')).toBe('Try later'));
  });

  it('switches to another save code, with its help line surviving rebuilds', async () => {
    const server = new SaveServer();
    server.write(OTHER, { annotations: { kell: { marked: true, updated: 3 } }, location: { hash: '', updated: 0 } });
    const { root, sync, store } = open('https://saves.test', server.fetch());
    const codeInput = () => root.querySelector<HTMLInputElement>('input[placeholder="Paste a save code"]')!;

    typeInto(codeInput(), 'nope');
    button(root, 'Use this code').click();
    expect(helpAfter(root, 'Use a different save code')).toBe('That doesn’t look like a save code.');
    await sync.pull();
    expect(helpAfter(root, 'Use a different save code')).toBe('That doesn’t look like a save code.');
    expect(codeInput().value).toBe('nope');

    typeInto(codeInput(), ` ${OTHER} `);
    button(root, 'Use this code').click();
    expect(helpAfter(root, 'Use a different save code')).toBe('Loading…');
    await vi.waitFor(() =>
      expect(helpAfter(root, 'Use a different save code')).toBe(
        'Done — that save is now loaded here, together with anything already on this device.',
      ),
    );
    expect(sync.code).toBe(OTHER);
    expect(root.querySelector<HTMLInputElement>('.row input[readonly]')?.value).toBe(OTHER);
    expect(store.isMarked('kell')).toBe(true);
  });

  it('exports a backup file and releases its address after 1 s', async () => {
    vi.useFakeTimers();
    const created = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:backup');
    const revoked = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const clicks: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this);
    });
    const { root, sync, store } = open(null);
    store.toggleMark('kell', 'Kell');
    button(root, 'Export a backup').click();
    expect(clicks.map((a) => [a.download, a.href])).toEqual([[BACKUP_FILE_NAME, 'blob:backup']]);
    const blob = created.mock.calls[0]![0] as Blob;
    expect(blob.type).toBe('application/json');
    expect(await blob.text()).toBe(sync.exportBackup());
    await vi.advanceTimersByTimeAsync(999);
    expect(revoked).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(revoked).toHaveBeenCalledWith('blob:backup');
  });

  it.each([
    ['a backup with only older records', '{"v":1,"annotations":{"kell":{"marked":false,"updated":1}}}', 'Imported — merged with what’s already here.', true],
    ['a file of another kind', '{"name":"galaxy"}', 'That file isn’t a Vesko Map backup.', true],
    ['a newer backup', '{"v":1,"annotations":{"kell":{"marked":false,"note":"imported","updated":99999999999999}}}', 'Imported — merged with what’s already here.', false],
  ])('imports %s', async (_, text, message, keptMark) => {
    const { root, store } = open(null);
    store.toggleMark('kell', 'Kell');
    const input = root.querySelector<HTMLInputElement>('input[type="file"]')!;
    Object.defineProperty(input, 'files', { value: [new File([text], 'saves.json', { type: 'application/json' })] });
    input.dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(helpAfter(root, 'Backup file')).toBe(message));
    expect(store.isMarked('kell')).toBe(keptMark);
  });

  it('closes from its Close button, leaves the page and stops following the sync', async () => {
    const { root, sync, dialog } = open('https://saves.test', fakeFetch(() => jsonResponse({}, 503)));
    button(root, 'Close').click();
    expect(root.isConnected).toBe(false);
    const before = root.innerHTML;
    await sync.pull();
    expect(root.innerHTML).toBe(before);
    dialog.dispose();
  });
});
