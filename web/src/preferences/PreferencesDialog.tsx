// The preferences dialog: interface and SQL-editor fonts, each change applied at once.
// Invariant: the dialog holds no copy of the settings; every field reads and writes the store.
import { useId, useMemo, useState, type ChangeEvent } from 'react';
import { FileCode, RotateCcw, Type, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { CustomSelect } from '../components/CustomSelect';
import { editorFontSizeLimits, settingsStore, uiFontSizeLimits, type FontSettings } from '../lib/settingsStore';
import { availableCandidates, editorFontCandidates, uiFontCandidates, type FontCandidate } from '../lib/fontCandidates';
import '../connections/sectionedDialog.css';
import './PreferencesDialog.css';

type SectionId = 'interface' | 'editor';

const sections = [
  {
    id: 'interface',
    label: 'Interface',
    description: 'Font for the sidebar, toolbars, and dialogs.',
    Icon: Type,
    heading: 'Interface font',
    detail: 'Applies to the sidebar, toolbars, tabs, and dialog text.',
    limits: uiFontSizeLimits,
    preview: 'The quick brown fox jumps over the lazy dog',
    previewTestId: 'preferences-ui-preview',
    familyKey: 'uiFontFamily',
    sizeKey: 'uiFontSize',
  },
  {
    id: 'editor',
    label: 'SQL editor',
    description: 'Font for the query editor and result grid.',
    Icon: FileCode,
    heading: 'SQL editor font',
    detail: 'Applies to the Query Console, DDL viewer, and result grid cells.',
    limits: editorFontSizeLimits,
    preview: 'SELECT id, name FROM users WHERE active = true;',
    previewTestId: 'preferences-editor-preview',
    familyKey: 'editorFontFamily',
    sizeKey: 'editorFontSize',
  },
] as const;

export function PreferencesDialog({ onClose }: { onClose: () => void }) {
  const titleId = useId();
  const [active, setActive] = useState<SectionId>('interface');
  const settings = settingsStore((state) => state.settings);
  const store = settingsStore.getState();
  const candidates = useMemo(() => ({ interface: availableCandidates(uiFontCandidates), editor: availableCandidates(editorFontCandidates) }), []);
  const section = sections.find((entry) => entry.id === active) ?? sections[0];
  const setFamily = active === 'interface' ? store.setUiFontFamily : store.setEditorFontFamily;
  const setSize = active === 'interface' ? store.setUiFontSize : store.setEditorFontSize;

  return (
    <Dialog onClose={onClose} className="dialog connection-dialog preferences-dialog" labelledBy={titleId}>
      <div className="dialog-header">
        <h2 id={titleId}>Preferences</h2>
        <button type="button" className="btn-icon" aria-label="Close preferences" data-dialog-close onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <div className="connection-dialog-body">
        <nav className="connection-dialog-nav" aria-label="Preferences sections">
          {sections.map(({ id, label, description, Icon }) => (
            <button
              key={id}
              type="button"
              className={id === active ? 'connection-nav-item connection-nav-item--active' : 'connection-nav-item'}
              aria-current={id === active ? 'true' : undefined}
              data-section={id}
              data-testid={`preferences-nav-${id}`}
              onClick={() => setActive(id)}
            >
              <Icon className="connection-nav-item__icon" size={14} aria-hidden="true" />
              <span className="connection-nav-item__text">
                <span className="connection-nav-item__label">{label}</span>
                <span className="connection-nav-item__description">{description}</span>
              </span>
            </button>
          ))}
        </nav>
        <div className="connection-dialog-content">
          <section className="connection-section-card preferences-section">
            <div className="connection-section-heading">
              <div className="connection-section-heading__text">
                <h3>{section.heading}</h3>
                <p>{section.detail}</p>
              </div>
            </div>
            <div className="form-row preferences-fields">
              <FontFamilyField value={settings[section.familyKey]} candidates={candidates[section.id]} onChange={setFamily} />
              <FontSizeField value={settings[section.sizeKey]} limits={section.limits} onChange={setSize} />
            </div>
            <div className={`preferences-preview preferences-preview--${section.id}`} data-testid={section.previewTestId}>
              {section.preview}
            </div>
          </section>
        </div>
      </div>
      <div className="dialog-footer">
        <div className="dialog-footer-left">
          <button
            type="button"
            className="btn-ghost preferences-reset-btn"
            title="Reset font family and size for both UI and editor"
            onClick={store.resetToDefaults}
          >
            <RotateCcw size={14} aria-hidden="true" />
            Reset to defaults
          </button>
        </div>
        <div className="dialog-footer-right">
          <button type="button" className="btn-primary" onClick={onClose}>
            Done
          </button>
        </div>
      </div>
    </Dialog>
  );
}

interface FontFamilyFieldProps {
  value: FontSettings['uiFontFamily'];
  candidates: FontCandidate[];
  onChange: (family: string | null) => void;
}

function FontFamilyField({ value, candidates, onChange }: FontFamilyFieldProps) {
  const labelId = useId();
  const triggerId = useId();
  return (
    <div className="form-group preferences-family-field">
      <label id={labelId} htmlFor={triggerId}>
        Font family
      </label>
      <CustomSelect
        id={triggerId}
        className="preferences-font-select"
        value={value ?? ''}
        options={candidates.map(({ family, label }) => ({ value: family, label }))}
        onChange={(family) => onChange(family === '' ? null : family)}
        searchable
        portal
        ariaLabelledBy={`${labelId} ${triggerId}`}
      />
    </div>
  );
}

interface FontSizeFieldProps {
  value: number;
  limits: { min: number; max: number };
  onChange: (size: number) => void;
}

function FontSizeField({ value, limits, onChange }: FontSizeFieldProps) {
  const inputId = useId();
  // The text as typed, until the field loses focus: showing the clamped value after every keystroke
  // would turn the "1" of "15" into 12 and make most sizes impossible to type.
  const [draft, setDraft] = useState<string | null>(null);
  const onInput = (event: ChangeEvent<HTMLInputElement>) => {
    setDraft(event.target.value);
    const size = parseInt(event.target.value, 10);
    if (!Number.isNaN(size)) onChange(size);
  };
  return (
    <div className="form-group preferences-size-field">
      <label htmlFor={inputId}>Font size</label>
      <input
        id={inputId}
        className="preferences-size-input"
        type="number"
        min={limits.min}
        max={limits.max}
        value={draft ?? value}
        onChange={onInput}
        onBlur={() => setDraft(null)}
      />
    </div>
  );
}
