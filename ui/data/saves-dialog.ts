// The saves dialog: sync status, save code and link, e-mailing the link,
// switching to another save code, and backup files. Its content is built
// from the sync state and built again whenever that state changes.
import './saves-dialog.css';
import { isValidSaveId } from './save-id';
import { SYNC_TEXTS, type SaveSync } from './sync';

export const BACKUP_FILE_NAME = 'vesko-map-saves.json';
const COPIED_MS = 1500;
const RELEASE_DOWNLOAD_MS = 1000;

export interface SavesDialog {
  readonly element: HTMLDialogElement;
  /** Closes the dialog, removes it from the page and stops following the sync. */
  dispose(): void;
}

export interface SavesDialogOptions {
  document?: Document;
  clipboard?: Pick<Clipboard, 'writeText'>;
}

/** Builds the dialog and shows it as a modal one. */
export function createSavesDialog(sync: SaveSync, options: SavesDialogOptions = {}): SavesDialog {
  const doc = options.document ?? document;
  const clipboard = options.clipboard ?? (doc.defaultView?.navigator.clipboard as Clipboard | undefined);
  const dialog = doc.createElement('dialog');
  dialog.className = 'saves';

  // What the player typed and the answers shown so far outlive each rebuild.
  const kept = {
    email: '',
    sending: false,
    emailHelp: 'We’ll email you a link that opens this save on any device. We only use your address to send that one message and don’t keep it.',
    code: '',
    codeHelp: '',
    backupHelp: '',
  };
  let closed = false;

  function el<K extends keyof HTMLElementTagNameMap>(
    tag: K,
    props: Partial<HTMLElementTagNameMap[K]> & { className?: string } = {},
    children: (Node | string)[] = [],
  ): HTMLElementTagNameMap[K] {
    const node = doc.createElement(tag);
    Object.assign(node, props);
    node.append(...children);
    return node;
  }

  const help = (text: string) => el('p', { className: 'help', textContent: text });
  const row = (...children: Node[]) => el('div', { className: 'row' }, children);

  function copyButton(label: string, text: () => string): HTMLButtonElement {
    const button = el('button', { type: 'button', textContent: label });
    button.addEventListener('click', async () => {
      try {
        if (!clipboard) return;
        await clipboard.writeText(text());
      } catch {
        return;
      }
      button.textContent = 'Copied ✓';
      setTimeout(() => {
        button.textContent = label;
      }, COPIED_MS);
    });
    return button;
  }

  async function send(): Promise<void> {
    const address = kept.email.trim();
    if (address === '' || kept.sending) return;
    kept.sending = true;
    kept.emailHelp = 'Sending…';
    render();
    const message = await sync.emailLink(address);
    kept.sending = false;
    if (message === null) {
      kept.emailHelp = `Sent to ${address}. It should arrive in a minute or two; check your spam folder if it doesn’t.`;
      kept.email = '';
    } else {
      kept.emailHelp = message;
    }
    render();
  }

  async function useCode(): Promise<void> {
    const code = kept.code.trim();
    if (!isValidSaveId(code)) {
      kept.codeHelp = 'That doesn’t look like a save code.';
      render();
      return;
    }
    kept.codeHelp = 'Loading…';
    render();
    await sync.adopt(code);
    kept.codeHelp = 'Done — that save is now loaded here, together with anything already on this device.';
    render();
  }

  function exportBackup(): void {
    const view = doc.defaultView;
    if (!view) return;
    const url = view.URL.createObjectURL(new view.Blob([sync.exportBackup()], { type: 'application/json' }));
    const link = el('a', { href: url, download: BACKUP_FILE_NAME });
    link.style.display = 'none';
    doc.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => view.URL.revokeObjectURL(url), RELEASE_DOWNLOAD_MS);
  }

  async function importBackup(input: HTMLInputElement): Promise<void> {
    const file = input.files?.[0];
    if (!file) return;
    let text = '';
    try {
      text = await file.text();
    } catch {
      text = '';
    }
    kept.backupHelp = sync.importBackup(text)
      ? 'Imported — merged with what’s already here.'
      : 'That file isn’t a Vesko Map backup.';
    render();
  }

  function serverSection(): Node[] {
    const codeField = el('input', { type: 'text', readOnly: true, value: sync.code });
    codeField.dataset.field = 'code-shown';
    codeField.addEventListener('focus', () => codeField.select());

    const emailField = el('input', { type: 'email', placeholder: 'you@example.com', value: kept.email });
    emailField.autocomplete = 'email';
    emailField.dataset.field = 'email';
    emailField.addEventListener('input', () => {
      kept.email = emailField.value;
    });
    emailField.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      void send();
    });
    const sendButton = el('button', { type: 'button', textContent: 'Send', disabled: kept.sending });
    sendButton.addEventListener('click', () => void send());

    const otherCode = el('input', { type: 'text', placeholder: 'Paste a save code', value: kept.code });
    otherCode.dataset.field = 'code';
    otherCode.addEventListener('input', () => {
      kept.code = otherCode.value;
    });
    const useButton = el('button', { type: 'button', textContent: 'Use this code' });
    useButton.addEventListener('click', () => void useCode());

    return [
      el('h4', { textContent: 'Save code' }),
      row(codeField, copyButton('Copy code', () => sync.code), copyButton('Copy link', () => sync.link)),
      help(
        'Anyone who has this code or link can open and change your saves, so keep it to yourself. Open the link on another device to bring your saves there.',
      ),
      el('h4', { textContent: 'Email me my save link' }),
      row(emailField, sendButton),
      help(kept.emailHelp),
      el('h4', { textContent: 'Use a different save code' }),
      row(otherCode, useButton),
      help(kept.codeHelp),
    ];
  }

  function backupSection(): Node[] {
    const exportButton = el('button', { type: 'button', textContent: 'Export a backup' });
    exportButton.addEventListener('click', exportBackup);
    const fileInput = el('input', { type: 'file', accept: 'application/json,.json' });
    fileInput.addEventListener('change', () => void importBackup(fileInput));
    return [el('h4', { textContent: 'Backup file' }), row(exportButton, fileInput), help(kept.backupHelp)];
  }

  function render(): void {
    if (closed) return;
    const active = doc.activeElement;
    const focused = active instanceof HTMLElement && dialog.contains(active) ? active.dataset.field : undefined;
    const closeButton = el('button', { type: 'button', className: 'primary', textContent: 'Close' });
    closeButton.addEventListener('click', dispose);
    dialog.replaceChildren(
      el('h3', { textContent: 'Your saves' }),
      el('p', { className: `status ${sync.state}`, textContent: SYNC_TEXTS[sync.state] }),
      ...(sync.enabled ? serverSection() : []),
      ...backupSection(),
      el('div', { className: 'buttons' }, [closeButton]),
    );
    // A rebuild while the player types must not take the caret away.
    if (focused) dialog.querySelector<HTMLElement>(`[data-field="${focused}"]`)?.focus();
  }

  const stopListening = sync.onState(render);

  function dispose(): void {
    if (closed) return;
    closed = true;
    stopListening();
    if (dialog.open && typeof dialog.close === 'function') dialog.close();
    dialog.remove();
  }

  dialog.addEventListener('close', dispose);
  render();
  doc.body.append(dialog);
  if (typeof dialog.showModal === 'function') dialog.showModal();
  else dialog.setAttribute('open', '');

  return { element: dialog, dispose };
}
