// @vitest-environment jsdom
// Which key presses outside the editor the console takes: Escape to stop a running query and
// Ctrl/Cmd+Shift+F to format, never from a field, a layered dialog or menu, the editor itself or
// another view.
import { afterEach, describe, expect, it } from 'vitest';
import { consoleKeyAction } from './consoleKeys';

function page() {
  document.body.innerHTML = `
    <div class="query-console">
      <div class="query-toolbar"><button id="execute">Execute</button></div>
      <div class="query-editor-wrapper"><div id="editor" tabindex="0"></div></div>
      <div class="query-results-section"><div id="results" tabindex="0"></div>
        <div class="context-menu"><button id="menu-item">Copy</button></div>
        <div class="row-detail-panel"><div id="detail" tabindex="0"></div></div>
      </div>
      <input id="save-name" />
      <div role="dialog"><button id="dialog-button">Save</button></div>
      <div id="editable" contenteditable="true"></div>
    </div>
    <div id="elsewhere" tabindex="0"></div>`;
  return document.querySelector('.query-console')!;
}

afterEach(() => {
  document.body.innerHTML = '';
});

const escape = { key: 'Escape', ctrlKey: false, metaKey: false, shiftKey: false };
const format = { key: 'F', ctrlKey: true, metaKey: false, shiftKey: true };

describe('consoleKeyAction', () => {
  it.each([
    { case: 'Escape on the page body while running', key: escape, on: 'body', running: true, action: 'cancel' },
    { case: 'Escape on a console button while running', key: escape, on: '#execute', running: true, action: 'cancel' },
    { case: 'Escape in the results while running', key: escape, on: '#results', running: true, action: 'cancel' },
    { case: 'Escape with nothing running', key: escape, on: '#results', running: false, action: null },
    { case: 'Escape in the editor', key: escape, on: '#editor', running: true, action: null },
    { case: 'Escape in a field', key: escape, on: '#save-name', running: true, action: null },
    { case: 'Escape in an editable element', key: escape, on: '#editable', running: true, action: null },
    { case: 'Escape in a dialog', key: escape, on: '#dialog-button', running: true, action: null },
    { case: 'Escape in a context menu', key: escape, on: '#menu-item', running: true, action: null },
    { case: 'Escape in the row detail panel', key: escape, on: '#detail', running: true, action: null },
    { case: 'Escape in another view', key: escape, on: '#elsewhere', running: true, action: null },
    { case: 'Ctrl+Shift+F in the results', key: format, on: '#results', running: false, action: 'format' },
    { case: 'Cmd+Shift+F on the body', key: { ...format, ctrlKey: false, metaKey: true, key: 'f' }, on: 'body', running: false, action: 'format' },
    { case: 'Ctrl+Shift+F in a dialog', key: format, on: '#dialog-button', running: false, action: 'format' },
    { case: 'Ctrl+Shift+F in a field', key: format, on: '#save-name', running: false, action: null },
    { case: 'Ctrl+Shift+F in the editor', key: format, on: '#editor', running: false, action: null },
    { case: 'Ctrl+F without Shift', key: { ...format, shiftKey: false, key: 'f' }, on: '#results', running: false, action: null },
  ])('$case: $action', ({ key, on, running, action }) => {
    const root = page();
    const target = on === 'body' ? document.body : document.querySelector(on)!;
    expect(consoleKeyAction({ ...key, target }, root, running)).toBe(action);
  });
});
