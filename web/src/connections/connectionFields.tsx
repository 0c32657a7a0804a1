// The labelled field, port input, switch and file-browse button that the connection dialog and its
// SSH tunnel section are built from.
// Invariant: a field's label, description and error line are tied to its input for assistive
// technology, and an input is marked invalid exactly while its error line shows.
import { cloneElement, isValidElement, useId, useState, type CSSProperties, type InputHTMLAttributes, type ReactElement, type ReactNode } from 'react';
import { getShell } from '../lib/shell';
import { parsePortText } from './connectionForm';

/** The attributes that tie one input to its field's label, description and error line. */
export interface FieldInputProps {
  id: string;
  'aria-describedby'?: string;
  'aria-invalid'?: true;
}

export interface FormFieldProps {
  label: ReactNode;
  error?: string;
  description?: ReactNode;
  className?: string;
  style?: CSSProperties;
  /** The input's id when the caller fixes it; otherwise one is generated. */
  inputId?: string;
  /** The label names a group of controls rather than one input. */
  group?: boolean;
  /** The single input (given the tying attributes), or a function that places them on a composite. */
  children: ReactElement | ((input: FieldInputProps) => ReactNode);
}

export function FormField(props: FormFieldProps) {
  const { label, error, description, className, style, inputId, group = false, children } = props;
  const generatedId = useId();
  const id = inputId ?? `${generatedId}input`;
  const labelId = `${generatedId}label`;
  const descriptionId = `${generatedId}description`;
  const errorId = `${generatedId}error`;
  const describedBy = [description ? descriptionId : null, error ? errorId : null].filter(Boolean).join(' ');
  const inputProps: FieldInputProps = {
    id,
    'aria-describedby': describedBy || undefined,
    'aria-invalid': error ? true : undefined,
  };
  const classes = ['form-group', error ? 'form-group--error' : null, className].filter(Boolean).join(' ');

  let control: ReactNode;
  if (group) control = children instanceof Function ? children(inputProps) : children;
  else if (children instanceof Function) control = children(inputProps);
  else control = isValidElement(children) ? cloneElement(children, inputProps) : children;

  return (
    <div className={classes} style={style} role={group ? 'group' : undefined} aria-labelledby={group ? labelId : undefined}>
      {group ? (
        <span className="form-label" id={labelId}>
          {label}
        </span>
      ) : (
        <label id={labelId} htmlFor={id}>
          {label}
        </label>
      )}
      {description && (
        <div className="form-field-description" id={descriptionId}>
          {description}
        </div>
      )}
      {control}
      {error && (
        <div className="field-error" id={errorId}>
          {error}
        </div>
      )}
    </div>
  );
}

export interface PortInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'type'> {
  value: number;
  /** Receives the parsed port on every keystroke: a number, or NaN for text that is not one. */
  onChange(port: number): void;
}

const portText = (port: number) => (Number.isFinite(port) ? String(port) : '');

/** A port number as typed: keeps the user's own text, and follows a new number set from outside. */
export function PortInput({ value, onChange, ...inputProps }: PortInputProps) {
  const [text, setText] = useState(() => portText(value));
  const [shown, setShown] = useState(value);
  if (!Object.is(shown, value)) {
    setShown(value);
    if (!Object.is(parsePortText(text), value)) setText(portText(value));
  }
  return (
    <input
      {...inputProps}
      type="text"
      inputMode="numeric"
      autoComplete="off"
      value={text}
      onChange={(event) => {
        const typed = event.target.value;
        const port = parsePortText(typed);
        setText(typed);
        setShown(port);
        onChange(port);
      }}
    />
  );
}

export interface ToggleSwitchProps {
  checked: boolean;
  onChange(checked: boolean): void;
  /** The text beside the track. */
  children: ReactNode;
  /** The checkbox's name for assistive technology when the visible text does not say it. */
  ariaLabel?: string;
  disabled?: boolean;
  /** Drawn dimmed under another switch whose state it depends on. */
  nested?: boolean;
  /** Small, on one line with a field's label. */
  inline?: boolean;
  title?: string;
}

export function ToggleSwitch(props: ToggleSwitchProps) {
  const { checked, onChange, children, ariaLabel, disabled = false, nested = false, inline = false, title } = props;
  const classes = [
    'security-toggle',
    checked && 'security-toggle--active',
    nested && 'security-toggle--nested',
    disabled && 'security-toggle--disabled',
    inline && 'security-toggle--inline',
  ]
    .filter(Boolean)
    .join(' ');
  return (
    <label className={classes} title={title}>
      <span className="security-toggle__control">
        <input
          type="checkbox"
          className="security-toggle__input"
          checked={checked}
          disabled={disabled}
          aria-label={ariaLabel}
          onChange={(event) => onChange(event.target.checked)}
        />
        <span className="security-toggle__slider" aria-hidden="true" />
      </span>
      <span className="security-toggle__text">
        <span className="security-toggle__label">{children}</span>
      </span>
    </label>
  );
}

/** A "Browse…" button that asks the shell for one file; a cancel or a failure changes nothing. */
export function BrowseButton({ title, onChosen }: { title: string; onChosen(path: string): void }) {
  const browse = async () => {
    const shell = getShell();
    if (!shell) return;
    try {
      const path = await shell.dialog.open({ title });
      if (path) onChosen(path);
    } catch {
      // A dialog that could not open leaves the field as it was.
    }
  };
  return (
    <button type="button" className="btn-secondary file-picker__browse" onClick={() => void browse()}>
      Browse…
    </button>
  );
}
