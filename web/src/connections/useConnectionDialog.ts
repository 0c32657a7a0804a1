// The connection dialog's state: the form being edited, its checks (shown once a field was left or
// a test or save was tried), the active section, and the test and save. Invariant: the record is
// normalized before every test and save, so what is tested is exactly what is saved, and one click
// runs at most one test and one save at a time.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../lib/api';
import { errorText, rewordConnectionError } from '../lib/connectionErrors';
import { connectionStore, resolveTunnelCredential, withHostKeyRetry } from '../lib/connectionStore';
import type { ConnectionConfig, DbType } from '../lib/records';
import {
  changeDbKind,
  connectionSections,
  dialogMode,
  firstSectionWithErrors,
  initialConnectionForm,
  normalizeConnectionForm,
  validateConnectionForm,
  type SectionId,
} from './connectionForm';
import { reportUnkeptCredentials } from './unkeptCredentials';

/** A secret to ask for on opening: its section is shown with `reason` above the footer and its field focused. */
export interface SecretRequest {
  field: 'password' | 'ssh_password';
  reason: string;
}

export interface ConnectionDialogProps {
  onClose: () => void;
  editConfig?: ConnectionConfig;
  duplicate?: boolean;
  askFor?: SecretRequest;
}

export type TestStatus = 'none' | 'success' | 'error';
export type Field = keyof ConnectionConfig;

const fixHighlighted = 'Please fix the highlighted fields.';
const secretSections: Record<SecretRequest['field'], SectionId> = { password: 'authentication', ssh_password: 'ssh' };

export function useConnectionDialog({ onClose, editConfig, duplicate, askFor }: ConnectionDialogProps) {
  const mode = dialogMode(editConfig, duplicate);
  const [form, setForm] = useState(() => initialConnectionForm(editConfig, duplicate));
  const [testStatus, setTestStatus] = useState<TestStatus>('none');
  const [formError, setFormError] = useState(askFor?.reason ?? '');
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);
  const [submitted, setSubmitted] = useState(false);
  const [touched, setTouched] = useState<ReadonlySet<Field>>(() => new Set());
  const [activeSection, setActiveSection] = useState<SectionId>(() => (askFor ? secretSections[askFor.field] : 'general'));
  const [focusRequest, setFocusRequest] = useState(0);
  const connections = connectionStore((state) => state.connections);
  const contentRef = useRef<HTMLDivElement>(null);
  // Guards against a second click before the first one's state change has rendered.
  const running = useRef({ test: false, save: false });
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const errors = useMemo(() => validateConnectionForm(normalizeConnectionForm(form), connections), [form, connections]);
  const sections = connectionSections(form.db_type);
  const section = sections.find(({ id }) => id === activeSection) ?? sections[0];

  // Once, after the dialog placed its own first focus: the asked secret's section has one secret input.
  const askedOnOpen = useRef(askFor !== undefined);
  useEffect(() => {
    if (!askedOnOpen.current) return;
    askedOnOpen.current = false;
    contentRef.current?.querySelector<HTMLElement>('input[type="password"]')?.focus();
  }, []);

  useEffect(() => {
    if (focusRequest === 0) return;
    contentRef.current?.querySelector<HTMLElement>('[aria-invalid="true"]')?.focus();
  }, [focusRequest]);

  const clearOutcome = useCallback(() => {
    setTestStatus('none');
    setFormError('');
  }, []);
  const updateField = useCallback(
    <K extends Field>(field: K, value: ConnectionConfig[K]) => {
      setForm((current) => ({ ...current, [field]: value }));
      clearOutcome();
    },
    [clearOutcome],
  );
  const touchField = useCallback((field: Field) => setTouched((current) => (current.has(field) ? current : new Set(current).add(field))), []);
  const getFieldError = (field: Field) => (submitted || touched.has(field) ? errors[field] : undefined);

  const chooseKind = (kind: DbType) => {
    setForm((current) => changeDbKind(current, kind));
    clearOutcome();
    if (!connectionSections(kind).some(({ id }) => id === activeSection)) setActiveSection('general');
  };

  /** The record to test or save, or null after showing what must be fixed. */
  const prepare = (): ConnectionConfig | null => {
    const record = normalizeConnectionForm(form);
    setForm(record);
    setSubmitted(true);
    const found = validateConnectionForm(record, connectionStore.getState().connections);
    const invalidSection = firstSectionWithErrors(found, record.db_type);
    if (invalidSection) {
      setActiveSection(invalidSection);
      setFocusRequest((count) => count + 1);
      setTestStatus('none');
      setFormError(fixHighlighted);
      return null;
    }
    setFormError('');
    return record;
  };

  const test = async () => {
    if (running.current.test) return;
    const record = prepare();
    if (!record) return;
    running.current.test = true;
    setTesting(true);
    clearOutcome();
    try {
      const toSend = await resolveTunnelCredential(record);
      await withHostKeyRetry(record.name || 'this connection', () => api.testConnection(toSend));
      setTestStatus('success');
    } catch (failure) {
      setTestStatus('error');
      setFormError(rewordConnectionError(failure, record));
    } finally {
      running.current.test = false;
      setTesting(false);
    }
  };

  const save = async () => {
    if (running.current.save) return;
    const record = prepare();
    if (!record) return;
    running.current.save = true;
    setSaving(true);
    try {
      const store = connectionStore.getState();
      const kept = await (mode === 'edit' ? store.updateConnection(record) : store.addConnection(record));
      reportUnkeptCredentials(record, kept);
      // Cancel may have closed the dialog while the save ran; the save still counts.
      if (mounted.current) onClose();
    } catch (failure) {
      setFormError(`Couldn't save the connection: ${errorText(failure)}`);
    } finally {
      running.current.save = false;
      setSaving(false);
    }
  };

  const saveLabel = testStatus === 'error' ? 'Save Anyway' : mode === 'edit' ? 'Save Changes' : 'Save';
  const fieldProps = { form, updateField, touchField, getFieldError };

  return {
    mode,
    form,
    setForm,
    testStatus,
    formError,
    saving,
    testing,
    submitted,
    setActiveSection,
    contentRef,
    errors,
    sections,
    section,
    updateField,
    chooseKind,
    test,
    save,
    saveLabel,
    fieldProps,
  };
}
