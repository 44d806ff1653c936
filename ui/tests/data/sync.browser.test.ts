// Two browsers with separate profiles share one save code through the
// project's own server on loopback and exchange a mark and a note, with the
// page under the server's content security policy.
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { SyncTestPage } from '../sync-page/main';
import { startVeskoServer, type RunningServer } from './vesko-server';

const CHROMIUM = '/usr/bin/chromium';
const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const CODE = 'browserTestSave_0123456789-abcdef';
const pageDir = fileURLToPath(new URL('../sync-page/', import.meta.url));

interface StoredSave {
  annotations: Record<string, unknown>;
}

let temp = '';
let site = '';
let server: RunningServer | undefined;
const contexts: BrowserContext[] = [];
/** Content security policy violations reported in any page. */
const violations: string[] = [];

/** The save as the server holds it, read the way the pages read it. */
async function stored(): Promise<StoredSave | null> {
  const response = await fetch(`${site}/api/saves.php?id=${CODE}`);
  expect(response.status).toBe(200);
  return ((await response.json()) as { data: StoredSave | null }).data;
}

async function device(name: string): Promise<Page> {
  const profile = await mkdtemp(join(temp, `${name}-`));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    timeout: 30_000,
  });
  contexts.push(context);
  await context.exposeFunction('veskoReportViolation', (text: string) => violations.push(text));
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      const report = (window as unknown as { veskoReportViolation(text: string): void }).veskoReportViolation;
      report(`${event.effectiveDirective} blocked ${event.blockedURI || 'inline'} at ${event.sourceFile}:${event.lineNumber}`);
    });
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(15_000);
  return page;
}

async function opened(page: Page, address: string): Promise<void> {
  const response = await page.goto(address);
  expect(response?.status()).toBe(200);
  expect(response?.headers()['content-security-policy']).toContain("script-src 'self'");
  await page.waitForFunction(() => (window as unknown as { veskoTest?: SyncTestPage }).veskoTest?.started === true);
}

/** Start gives up waiting for the first pull after a while and a push may
 * follow at once, so on a busy machine the page can still be `syncing`. */
async function settled(page: Page): Promise<void> {
  await expect.poll(() => page.evaluate(() => veskoTest.sync.state), { timeout: 10_000, interval: 50 }).toBe('synced');
}

/** The test page's handle; evaluated functions run inside the page. */
declare const veskoTest: SyncTestPage;

beforeAll(async () => {
  temp = await mkdtemp(join(tmpdir(), 'vesko-sync-'));
  const outDir = join(temp, 'site');
  await build({
    root: pageDir,
    configFile: false,
    logLevel: 'silent',
    base: './',
    build: { outDir, emptyOutDir: true, minify: false },
  });
  const serverDir = join(temp, 'server');
  await mkdir(serverDir);
  server = await startVeskoServer({ dir: serverDir, pages: outDir });
  site = server.origin;
}, 60_000);

beforeEach(({ onTestFailed }) => {
  violations.length = 0;
  onTestFailed(() => console.error(`vesko-server's log:\n${server?.stderr() ?? '(not started)'}`));
});

afterAll(async () => {
  await Promise.all(contexts.map((c) => c.close()));
  try {
    if (server) expect(await server.stop(), 'vesko-server exit code after SIGTERM').toBe(0);
  } finally {
    if (temp) await rm(temp, { recursive: true, force: true });
  }
});

describe('save sync in the browser', () => {
  it('two devices with the same save code both end with the mark and the note', async () => {
    const [a, b] = await Promise.all([device('a'), device('b')]);
    await Promise.all([a, b].map((page) => opened(page, `${site}/index.html?save=${CODE}&keep=1#kell`)));

    for (const page of [a, b]) {
      expect(page.url()).toBe(`${site}/index.html?keep=1#kell`);
      expect(await page.evaluate(() => veskoTest.sync.code)).toBe(CODE);
      await settled(page);
    }

    await a.evaluate(() => veskoTest.store.toggleMark('auron_system', 'Auron'));
    await b.evaluate(() => veskoTest.store.setNote('auron_system/ysbel', 'ambush at the gate', 'Auron › Ysbel'));

    // Each change reaches the server 1.2 s later; wait for both, boundedly.
    await expect
      .poll(async () => Object.keys((await stored())?.annotations ?? {}).sort(), { timeout: 10_000, interval: 100 })
      .toEqual(['auron_system', 'auron_system/ysbel']);

    // A reload starts the sync again, which pulls the server's copy.
    await Promise.all([a, b].map((page) => opened(page, `${site}/index.html`)));
    await Promise.all([a, b].map(settled));
    const held = (await stored())?.annotations;
    for (const page of [a, b]) {
      const records = await page.evaluate(() => ({
        mark: veskoTest.store.get('auron_system'),
        note: veskoTest.store.get('auron_system/ysbel'),
        code: veskoTest.sync.code,
      }));
      expect(records.code).toBe(CODE);
      expect(records.mark).toEqual(held?.auron_system);
      expect(records.mark).toMatchObject({ marked: true, label: 'Auron' });
      expect(records.note).toEqual(held?.['auron_system/ysbel']);
      expect(records.note).toMatchObject({ marked: false, note: 'ambush at the gate' });
    }
    expect(violations).toEqual([]);
  }, 60_000);

  it('draws the saves dialog in the page’s palette', async () => {
    const page = contexts[0]?.pages()[0] ?? (await device('c'));
    await opened(page, `${site}/index.html`);
    await page.evaluate(() => veskoTest.openDialog());
    const look = await page.evaluate(() => {
      const dialog = document.querySelector('dialog.saves') as HTMLDialogElement;
      const style = (selector: string) => getComputedStyle(dialog.querySelector(selector) as Element);
      const box = getComputedStyle(dialog);
      return {
        modal: dialog.matches(':modal'),
        background: box.backgroundColor,
        border: `${box.borderTopWidth} ${box.borderTopColor}`,
        radius: box.borderTopLeftRadius,
        padding: `${box.paddingTop} ${box.paddingLeft}`,
        font: box.fontFamily,
        backdrop: getComputedStyle(dialog, '::backdrop').backgroundColor,
        heading: style('h4').color,
        help: `${style('.help').color} ${style('.help').fontSize}`,
        close: `${style('button.primary').backgroundColor} ${style('button.primary').color}`,
      };
    });
    expect(look).toEqual({
      modal: true,
      background: 'rgb(11, 20, 31)',
      border: '1px rgb(70, 210, 230)',
      radius: '6px',
      padding: '18px 22px',
      font: '"OCR A Extended", Consolas, "Courier New", monospace',
      backdrop: 'rgba(0, 0, 0, 0.6)',
      heading: 'rgb(255, 210, 90)',
      help: 'rgb(110, 160, 170) 12px',
      close: 'rgb(255, 210, 90) rgb(6, 34, 42)',
    });
    expect(violations).toEqual([]);
  }, 60_000);
});
