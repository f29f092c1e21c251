import { render } from 'preact';
import { MainShell } from './app/MainShell';
import './styles.css';

render(<MainShell />, document.getElementById('root')!);
